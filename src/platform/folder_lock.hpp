#pragma once
// One program per data folder: an exclusive lock on a lock file in the data
// folder (kFolderLockName), held for the life of the process.
//
// Purpose: the single-instance lock and the hand-over socket live in the
// user's runtime folder, so two programs started with different runtime
// folders (another session of the same user, a changed XDG_RUNTIME_DIR)
// would both run on one journal and one terminal: one would settle the
// other's live payment, and its connection would take the terminal from the
// other. The data folder's own lock closes that gap.
//
// Flow: the executable, once it is the running instance of its runtime
// folder, takes the lock before the window module is loaded; a second
// program that finds it held says so and ends without touching the terminal
// or the journal. The system drops the lock when the process ends, however
// it ends (a kill, a crash): a lock left behind never blocks the next start.
//
//   POSIX   flock(LOCK_EX | LOCK_NB) on the file, opened without following a
//           link and closed on exec (no child process inherits it)
//   Windows LockFileEx(LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)
//           on the first byte, the handle not inheritable
// Both locks belong to the open file, so a second take inside one process
// finds it held too.
//
// Threads: any; a FolderLock is owned by one thread at a time.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/result.hpp"

namespace platform {

inline constexpr const char* kFolderLockName = "instance.lock";

class FolderLock {
 public:
  // Takes the lock of `folder` (which must exist) without waiting: the lock,
  // held until it is destroyed; null when another open file holds it (nothing
  // is held then). An error when the lock file could not be made or opened
  // (a link, not a regular file, no access), with why.
  static base::Result<std::unique_ptr<FolderLock>> take(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  explicit FolderLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace platform
