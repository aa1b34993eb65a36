/*
 * Writes a whole file through a uniquely named temporary in the target's folder. It creates the
 * temporary exclusively, writes and fsyncs it, closes it, renames it over the target, then fsyncs
 * the folder and sweeps leftover temporaries. Each failure before the rename unlinks the
 * temporary, so the target stays untouched.
 */
#include "platform/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace platform {
namespace {

std::string errno_text(int code) { return std::system_category().message(code); }

std::filesystem::path temp_name(const std::filesystem::path& target) {
  // Shared by all threads; together with the process id it makes each name unique among this
  // process's writers.
  static std::atomic<unsigned> counter{0};
  std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                     std::to_string(counter++);
  return target.parent_path() / name;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

base::Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                          FileAccess access) {
  // The mode still passes through the umask; 0666 leaves the final default to it.
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  std::filesystem::path temp;
  int fd = -1;
  // O_EXCL refuses a name that already exists, so a leftover file or another process's file is
  // never reused; up to 100 names are tried.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temp_name(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return base::fail(errno_text(errno));
  }
  if (fd < 0) return base::fail(errno_text(EEXIST));

  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return base::fail(errno_text(code));
  }
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return base::fail(errno_text(code));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return base::fail(errno_text(code));
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // The prefix matches the one temp_name builds, so only this target's temporaries are swept.
  remove_stale_temporaries(folder, "." + target.filename().string() + ".tmp-");
  return {};
}

}  // namespace platform
