/*
 * Reads a data file whole after a non-blocking open and a check on the opened descriptor, so a
 * FIFO, device or folder in its place is refused rather than read. The fstat size only sizes the
 * first buffer, and the read loop enforces max_bytes on its own, because the file can grow between
 * fstat and the read.
 */
#include "platform/data_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kOthers = 077;  // group and others

// Closes the descriptor on every return path of read_data_file; a negative fd from a failed open
// is skipped.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

base::Result<std::optional<std::string>> read_data_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes, FileAccess access) {
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return base::fail(path.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return base::fail(path.string() + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return base::fail(path.string() + " is not a regular file");
  // The narrowing goes through the descriptor, so it changes the very file that was checked; if it
  // fails, the read still goes on.
  if (access == FileAccess::OwnerOnly && info.st_uid == ::geteuid() && (info.st_mode & kOthers) != 0) {
    (void)::fchmod(file.fd, kOwnerOnly);
  }
  if (info.st_size < 0 || std::size_t(info.st_size) > max_bytes) {
    return base::fail(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
  }
  // The buffer has one byte more than the reported size, so reading that byte shows the file grew.
  // Example: st_size 10 and max 100 give an 11-byte buffer; if 11 bytes arrive, it grows to
  // min(101, 22).
  std::string bytes(std::size_t(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(path.string() + ": " + std::strerror(errno));
    if (n == 0) break;
    filled += std::size_t(n);
    if (filled > max_bytes) {
      return base::fail(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
    }
    if (filled == bytes.size()) bytes.resize(std::min(max_bytes + 1, bytes.size() * 2));
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace platform
