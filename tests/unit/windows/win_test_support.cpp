/*
 * Helpers that the Windows tests share: temporary folders and registry keys that remove
 * themselves, the test executable's folders, file copying, settings writes, log-line polling,
 * UTF-16 to UTF-8 conversion and required environment variables. TempDir and ScratchKeys clean up
 * in their destructors, so each must outlive every use of what it made. ScratchKeys clears any key
 * it is told to own at once, and deletes all owned keys again in reverse order at destruction.
 * Failures go through gtest assertions, and an ASSERT inside a void helper returns only from that
 * helper, not from the calling test.
 */
#include "win_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/settings.hpp"

namespace wintest {

// The name joins the stem, the process id and a counter shared by every TempDir in the process;
// create_directories returns false when the folder already exists, so the loop moves to the next
// number until it makes a new folder.
TempDir::TempDir(const std::wstring& stem) {
  static std::atomic<unsigned> counter{0};
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    path_ = base / (stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter++));
    if (fs::create_directories(path_)) break;
  }
}

// Errors go to a local error_code, so removal never throws out of the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path exe_dir() {
  std::wstring buffer(32768, L'\0');
  // A null module gives the running executable's own path; the buffer is cut to the returned
  // length before taking its folder.
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::path(buffer).parent_path();
}

// sdk-sim sits beside the executable's folder, ordinal-sdk inside it.
fs::path sdk_sim_dir() { return exe_dir().parent_path() / "sdk-sim"; }
fs::path ordinal_sdk_dir() { return exe_dir() / "ordinal-sdk"; }

void copy_files(const fs::path& from, const fs::path& folder, const std::vector<std::wstring>& files,
                const std::wstring& as) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Only the first file can be renamed: with as set, files[0] is copied under that name
    // (BTSerial.dll as PPPagSeguro.dll, for example) and the rest keep theirs; existing targets
    // are overwritten.
    const std::wstring target = i == 0 && !as.empty() ? as : files[i];
    fs::copy_file(from / files[i], folder / target, fs::copy_options::overwrite_existing);
  }
}

void write_port(const fs::path& data_dir, const std::string& com_port) {
  core::Settings settings;
  settings.com_port = com_port;
  auto saved = core::save_settings(data_dir, settings);
  ASSERT_TRUE(saved.has_value()) << saved.error();
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  // A carriage return stays at the end of each CRLF line, which the substring match in
  // count_containing tolerates.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  // The bool adds as 0 or 1.
  for (const auto& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

bool wait_for_line(const fs::path& file, const std::string& part) {
  // Rereads the whole file every 20 ms for up to 120 s, so a line another process writes late is
  // still seen; false means the deadline passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (count_containing(read_lines(file), part) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string to_utf8(const std::wstring& text) {
  // An empty input returns early, because the size query fails on zero length.
  if (text.empty()) return {};
  // The first call, with no buffer, returns the byte count; the second fills a string of exactly
  // that size.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset; ADD_FAILURE marks the test failed but lets it carry on with an
  // empty string.
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run the Windows tests through scripts/test-windows.sh";
    return {};
  }
  return value;
}

ScratchKeys::~ScratchKeys() {
  // Reverse order deletes keys owned later first.
  for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) delete_tree(it->first, it->second);
}

void ScratchKeys::own(HKEY root, const std::wstring& path) {
  delete_tree(root, path);  // left over by an interrupted run
  owned_.emplace_back(root, path);
}

void ScratchKeys::create(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  // Opens the key or creates it along with any missing parents; it is not recorded for deletion,
  // which only own() does.
  const LSTATUS s = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr);
  ASSERT_EQ(s, ERROR_SUCCESS) << "cannot create " << to_utf8(path);
  RegCloseKey(key);
}

void ScratchKeys::set(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                      const void* data, DWORD size) {
  HKEY key = nullptr;
  LSTATUS s = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr);
  ASSERT_EQ(s, ERROR_SUCCESS) << "cannot create " << to_utf8(path);
  // The key is closed before the assertion, so a failed set doesn't leak the handle.
  s = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  ASSERT_EQ(s, ERROR_SUCCESS) << "cannot set a value on " << to_utf8(path);
}

void ScratchKeys::set_string(HKEY root, const std::wstring& path, const wchar_t* name,
                             const std::wstring& value) {
  set(root, path, name, REG_SZ, value.c_str(),
      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void ScratchKeys::set_binary(HKEY root, const std::wstring& path, const wchar_t* name,
                             const std::string& bytes) {
  set(root, path, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

void ScratchKeys::set_dword(HKEY root, const std::wstring& path, const wchar_t* name,
                            DWORD value) {
  set(root, path, name, REG_DWORD, &value, sizeof value);
}

bool read_string(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring& value) {
  DWORD size = 0;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The first call gives the size in bytes; one spare wide character allows for data stored
  // without a NUL, and size is reset because the second call reads it as the buffer's capacity.
  // The result is then cut at the first NUL.
  std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  value = buffer;
  return true;
}

// Both results are ignored, so deleting a key that isn't there is silent.
void delete_tree(HKEY root, const std::wstring& path) {
  RegDeleteTreeW(root, path.c_str());  // the subkeys and values
  RegDeleteKeyW(root, path.c_str());   // the key itself
}

void delete_value(HKEY root, const std::wstring& path, const wchar_t* name) {
  HKEY key = nullptr;
  // A missing key means nothing to delete, and a missing value is ignored the same way.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

}  // namespace wintest
