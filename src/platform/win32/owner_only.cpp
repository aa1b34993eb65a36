#include "platform/owner_only.hpp"

#include <windows.h>

#include <system_error>

#include "platform/win32/wide.hpp"

namespace platform {

// The roaming application-data folder grants access to this user (and the
// system and administrators) only, and what is made inside inherits that.
base::Status create_owner_only_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::fail(ec.message());
  return {};
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link (symbolic link, junction) itself
// instead of its target, and the checks on the handle then refuse it, as
// they refuse anything that is not a file on a disk (a pipe, a device).
base::Status append_owner_only(const std::filesystem::path& file, std::string_view bytes) {
  const HANDLE handle =
      CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return base::fail(file.string() + ": " + win32::error_text(GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(handle, &info) != 0 &&
                       (info.dwFileAttributes &
                        (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  if (!regular) {
    CloseHandle(handle);
    return base::fail(file.string() + " is not a regular file");
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  DWORD failure = 0;
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) {
      failure = GetLastError();
      if (failure == 0) failure = ERROR_WRITE_FAULT;
      break;
    }
    p += written;
    left -= written;
  }
  CloseHandle(handle);
  if (failure != 0) return base::fail(file.string() + ": " + win32::error_text(failure));
  return {};
}

}  // namespace platform
