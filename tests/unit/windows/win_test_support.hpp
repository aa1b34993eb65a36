#pragma once
// Shared pieces of the Windows tests run under Wine: temporary folders in the
// prefix, the stand-in SDK folders, registry keys written by the tests, and
// the settings the environment hands in (COM ports mapped by the test script).
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace wintest {

namespace fs = std::filesystem;

// A fresh folder under the user's temporary folder; removed at the end as far
// as Windows lets (a DLL kept loaded for good stays behind).
class TempDir {
 public:
  explicit TempDir(const std::wstring& stem = L"tarvo-win");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path exe_dir();          // the folder of this test program
fs::path sdk_sim_dir();      // PPPagSeguro.dll and BTSerial.dll of the stand-in
fs::path ordinal_sdk_dir();  // the SDK look-alike that binds GetProcAddress by ordinal

// Copies the named files from `from` into `folder` (created when missing);
// `as` renames the first one.
void copy_files(const fs::path& from, const fs::path& folder, const std::vector<std::wstring>& files,
                const std::wstring& as = L"");

void write_port(const fs::path& data_dir, const std::string& com_port);
std::vector<std::string> read_lines(const fs::path& file);
std::size_t count_containing(const std::vector<std::string>& lines, const std::string& part);
// Polls until a line of `file` holds `part`; false after a generous wait.
bool wait_for_line(const fs::path& file, const std::string& part);

std::string to_utf8(const std::wstring& text);

// An environment value the test script must hand in; empty when missing.
std::string required_env(const char* name);

// Registry keys written by a test and deleted (with their subkeys) at the end.
class ScratchKeys {
 public:
  ScratchKeys() = default;
  ~ScratchKeys();
  ScratchKeys(const ScratchKeys&) = delete;
  ScratchKeys& operator=(const ScratchKeys&) = delete;

  // Creates `path` below `root` (also remembering `owned`, the key to delete
  // at the end, when given) and sets a value on it.
  void set_string(HKEY root, const std::wstring& path, const wchar_t* name,
                  const std::wstring& value);
  void set_binary(HKEY root, const std::wstring& path, const wchar_t* name,
                  const std::string& bytes);
  void set_dword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value);
  void create(HKEY root, const std::wstring& path);
  void own(HKEY root, const std::wstring& path);  // deleted at the end

 private:
  void set(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
           const void* data, DWORD size);
  std::vector<std::pair<HKEY, std::wstring>> owned_;
};

// A text value read straight from the registry; nothing when missing.
bool read_string(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring& value);
void delete_tree(HKEY root, const std::wstring& path);
void delete_value(HKEY root, const std::wstring& path, const wchar_t* name);

}  // namespace wintest
