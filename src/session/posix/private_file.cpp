/*
 * Replaces a file's content on POSIX systems. The bytes go to a new owner-only temporary file
 * beside the target, are flushed, and the temporary is renamed over the target, so readers see the
 * old or the new content whole. After a success, leftover temporaries with the same prefix are
 * removed.
 */
#include "session/private_file.hpp"

#include "platform/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace session {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

// Opens a fresh temporary file beside `path`, owner read/write only.
int open_temporary(const std::filesystem::path& path, std::filesystem::path& temp, int& error) {
  // The counter is shared by all calls. Together with the process id, it keeps names apart across
  // threads and processes, and O_EXCL refuses any name that already exists.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    error = errno;
    // Only a name clash is retried. After 100 clashes the caller gets EEXIST.
    if (error != EEXIST) return -1;
  }
  return -1;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write advances the view: 10 bytes with 4 written leaves 6 for the next call.
    content.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

core::Status write_private_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temp;
  int error = 0;
  const int fd = open_temporary(path, temp, error);
  if (fd < 0) return core::fail(errno_text(error));
  if (!write_all(fd, content) || ::fsync(fd) != 0) {
    // errno is read here because close and unlink could overwrite it. The fsync puts the content
    // on disk before the rename makes it visible.
    error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return core::fail(errno_text(error));
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    return core::fail(errno_text(error));
  }
  // Make the rename itself durable; a failure here no longer risks the content.
  const int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  platform::remove_stale_temporaries(path.parent_path(), path.filename().string() + ".tmp-");
  return {};
}

}  // namespace session
