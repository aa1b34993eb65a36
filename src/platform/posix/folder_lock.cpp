/*
 * Takes an exclusive flock on a lock file inside the given folder without waiting, creating the
 * file with owner-only mode if it is absent. take gives an owned FolderLock while the lock is
 * held, an empty pointer when another holder has it, and a failure otherwise. The destructor
 * closes the descriptor, which ends the lock.
 */
#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {
namespace {

constexpr mode_t kLockFileMode = 0600;

std::string why(const std::filesystem::path& file, int code) {
  return file.string() + ": " + std::system_category().message(code);
}

}  // namespace

base::Result<std::unique_ptr<FolderLock>> FolderLock::take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kFolderLockName;
  // O_NONBLOCK: a FIFO planted under the name is never waited on.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                        kLockFileMode);
  if (fd < 0) return base::fail(why(file, errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    return base::fail(why(file, code));
  }
  // A directory or device under the lock name is refused rather than locked.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return base::fail(file.string() + ": not a regular file");
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int code = errno;
    ::close(fd);
    // Contention is not an error: an empty pointer lets the caller tell a busy folder from a
    // failed open.
    if (code == EWOULDBLOCK) return std::unique_ptr<FolderLock>();
    return base::fail(why(file, code));
  }
  return std::unique_ptr<FolderLock>(new FolderLock(fd));
}

FolderLock::~FolderLock() { ::close(static_cast<int>(handle_)); }

}  // namespace platform
