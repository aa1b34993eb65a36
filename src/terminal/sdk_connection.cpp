#include "terminal/sdk_connection.hpp"

#include <array>
#include <cstring>

#include "core/settings.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/sdk_codes.hpp"
#include "terminal/terminal_texts.hpp"
#include "terminal/text_decoding.hpp"
#include "terminal/timeout_adjustment.hpp"

namespace terminal {
namespace {

// Copies up to N-1 bytes of `text` into a zero-filled buffer of N bytes.
template <std::size_t N>
std::array<char, N> zero_filled(std::string_view text) {
  std::array<char, N> buffer{};
  std::memcpy(buffer.data(), text.data(), std::min(text.size(), N - 1));
  return buffer;
}

// The path as UTF-8 text, on every platform (string() would use the ANSI
// code page on Windows, and can fail there).
std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

std::filesystem::path plugpag_log_path(const std::filesystem::path& data_dir) {
  return data_dir / "plugpag.log";
}

base::Result<SdkLibrary> load_sdk(const std::filesystem::path& sdk_dir) {
  const std::filesystem::path path = sdk_dir / platform::library_file_name("PPPagSeguro");
  platform::set_extra_search_folder(sdk_dir);
  auto loaded = platform::DynamicLibrary::load(path);
  if (!loaded) {
    // The Linux loader's reason begins with the path, which the text names already.
    std::string reason = loaded.error();
    if (const std::string named = path.string() + ": "; reason.starts_with(named)) {
      reason.erase(0, named.size());
    }
    return base::fail(core::tr(texts::kCouldNotLoad) + " " + path_text(path) + ": " + reason);
  }
  SdkLibrary library(std::move(*loaded), path);

  auto set_version_name = library.function<sdk::SetVersionName>("SetVersionName");
  if (!set_version_name) {
    unload_sdk(std::move(library));
    return base::fail(set_version_name.error());
  }
  const auto name = zero_filled<26>(kSdkClientName);
  const auto version = zero_filled<11>(kSdkClientVersion);
  const int code = (*set_version_name)(name.data(), version.data());
  if (code != sdk_code::kOk) {
    unload_sdk(std::move(library));
    return base::fail(texts::kSetVersionNameFailed + std::to_string(code) + ")");
  }
  return library;
}

void unload_sdk(SdkLibrary library) noexcept {
  // Runs from the slot's release too, so nothing may escape; `library` is
  // released as it goes out of scope whatever happens.
  try {
    if (auto unload = library.function<sdk::UnloadDriverConnection>("UnloadDriverConnection")) {
      (*unload)();
    }
  } catch (...) {
  }
}

base::Result<std::string> sdk_version(const SdkLibrary& library) {
  auto get_version = library.function<sdk::GetVersionLib>("GetVersionLib");
  if (!get_version) return base::fail(get_version.error());
  const char* text = (*get_version)();
  if (!text) return std::string();
  return utf8_with_replacement(text);
}

base::Result<std::string> ensure_connected(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& sdk_dir,
                                           TerminalSlot::Guard& slot) {
  if (const SdkLibrary* held = slot.library()) return sdk_version(*held).value_or("");

  const core::Settings settings = core::load_settings(data_dir);
  if (settings.com_port.empty()) return base::fail(core::tr(texts::kChoosePort));

  auto library = load_sdk(sdk_dir);
  if (!library) return base::fail(library.error());

  install_timeout_adjustment(plugpag_log_path(data_dir));

  auto init = library->function<sdk::InitBTConnection>("InitBTConnection");
  if (!init) {
    unload_sdk(std::move(*library));
    return base::fail(init.error());
  }
  // A cancel left over from an earlier payment must not cut this
  // connection's serial waits short.
  cancel_requested().store(false);
  const auto port = zero_filled<9>(settings.com_port);
  const int code = (*init)(port.data());
  if (code != sdk_code::kOk) {
    unload_sdk(std::move(*library));
    return base::fail(sdk_error_message(code));
  }
  std::string version = sdk_version(*library).value_or("");
  slot.store(std::move(*library));
  return version;
}

base::Result<std::string> connect_terminal(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& sdk_dir,
                                           TerminalSlot& slot) {
  auto guard = slot.lock();
  if (!guard) return base::fail(guard.error());
  guard->unload();
  return ensure_connected(data_dir, sdk_dir, *guard);
}

}  // namespace terminal
