/*
 * Replaces a file as a whole: the bytes go to a fresh temporary beside the target, are flushed,
 * and are then moved over the target, so the target holds either the old or the new content.
 * Leftover temporaries of other processes are swept afterwards.
 */
#include "platform/file_write.hpp"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/win32/wide.hpp"

namespace platform {

// OwnerOnly needs nothing more here: the data folder lies in the user's
// profile, whose inherited ACL already limits it to the user.
base::Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                          FileAccess) {
  // Together with the process id, this keeps temporaries of concurrent calls distinct: "data.json"
  // becomes ".data.json.tmp-1234-0", then "-1" and so on.
  static std::atomic<unsigned> counter{0};
  std::wstring temp = (target.parent_path() / (L"." + target.filename().wstring() + L".tmp-" +
                                               std::to_wstring(GetCurrentProcessId()) + L"-" +
                                               std::to_wstring(counter++)))
                          .wstring();
  // CREATE_NEW fails rather than reuse a file already under that name.
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return base::fail(win32::error_text(GetLastError()));

  bool ok = true;
  std::string_view rest = bytes;
  while (ok && !rest.empty()) {
    // At most 0x10000000 bytes go to each WriteFile so the count fits a DWORD. A write of zero
    // bytes counts as failure, which also ends the loop.
    DWORD chunk = rest.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(rest.size());
    DWORD written = 0;
    ok = WriteFile(file, rest.data(), chunk, &written, nullptr) && written > 0;
    if (ok) rest.remove_prefix(written);
  }
  if (ok) ok = FlushFileBuffers(file);
  // Read before CloseHandle, which may change the last-error code.
  DWORD code = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (ok && !MoveFileExW(temp.c_str(), target.wstring().c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    code = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temp.c_str());
    return base::fail(win32::error_text(code));
  }
  // Runs only after success; names that begin with this process's own "<pid>-" are kept.
  remove_stale_temporaries(target.parent_path(), "." + target.filename().string() + ".tmp-");
  return {};
}

}  // namespace platform
