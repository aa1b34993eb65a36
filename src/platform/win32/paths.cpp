/*
 * Finds the per-user data folder (roaming AppData plus the app id) and the running executable's
 * path.
 */
#include "platform/paths.hpp"

#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <string>

#include "build_config.hpp"
#include "platform/win32/wide.hpp"

namespace platform {

base::Result<std::filesystem::path> data_dir() {
  // The buffer the shell hands back must be freed with CoTaskMemFree, even when the call fails.
  PWSTR folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(hr) || !folder) {
    if (folder) CoTaskMemFree(folder);
    return base::fail(win32::error_text(static_cast<DWORD>(hr)));
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path / win32::to_wide(build::app_id);
}

base::Result<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A return equal to the buffer size means the path was cut. The buffer then doubles from
    // MAX_PATH (260, 520, 1040 and so on) and the call fails once a size of 32768 or more is also
    // too small.
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return base::fail(win32::error_text(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return base::fail(win32::error_text(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
