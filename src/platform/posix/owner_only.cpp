/*
 * Creates folders and appends to files so that only the owning user can reach them. Entries that
 * already exist and belong to this user lose their group and other bits. Entries owned by someone
 * else are left as they are. Appending opens without following links and checks through the
 * descriptor that the target is a regular file before any byte is written.
 */
#include "platform/owner_only.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

std::string error_text(int code) { return std::system_category().message(code); }

}  // namespace

base::Status create_owner_only_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Parent folders get the default mode; only the last folder is made 0700.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return base::fail(ec.message());
  if (::mkdir(folder.c_str(), kFolderMode) == 0) return {};
  // EEXIST falls through to checking what is already there.
  if (errno != EEXIST) return base::fail(error_text(errno));
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return base::fail(error_text(errno));
  if (!S_ISDIR(info.st_mode)) return base::fail(error_text(ENOTDIR));
  // A failed chmod is ignored, and the existing folder still counts as success.
  if (info.st_uid == ::geteuid() && (info.st_mode & kOthers) != 0) {
    (void)::chmod(folder.c_str(), kFolderMode);
  }
  return {};
}

base::Status append_owner_only(const std::filesystem::path& file, std::string_view bytes) {
  // O_NOFOLLOW: a link in the log's place is refused, not written through.
  // O_NONBLOCK: a FIFO opens (or fails) at once instead of waiting for a
  // reader; on a regular file it changes nothing.
  const int fd = ::open(file.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                        kFileMode);
  if (fd < 0) {
    const int code = errno;
    if (code == ELOOP) return base::fail(file.string() + " is a link, not a regular file");
    // ENXIO: a FIFO (or socket) with no reader.
    if (code == ENXIO) return base::fail(file.string() + " is not a regular file");
    return base::fail(file.string() + ": " + error_text(code));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    return base::fail(file.string() + ": " + error_text(code));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return base::fail(file.string() + " is not a regular file");
  }
  // Uses the descriptor, so the mode changed is that of the file just checked.
  if (info.st_uid == ::geteuid() && (info.st_mode & kOthers) != 0) (void)::fchmod(fd, kFileMode);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  int failure = 0;
  // write may take fewer bytes than asked, so the loop carries on from where it stopped. A write
  // of zero bytes becomes EIO so that the loop cannot spin forever.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failure != 0) return base::fail(file.string() + ": " + error_text(failure));
  return {};
}

}  // namespace platform
