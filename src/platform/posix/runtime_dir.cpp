#include "platform/runtime_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "build_config.hpp"

namespace platform {
namespace {

constexpr mode_t kPrivate = 0700;

base::Status system_error(const std::filesystem::path& path) {
  return base::fail(path.string() + ": " + std::strerror(errno));
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Makes `path` if absent; it must then be a folder of this user (a link to
// one of this user's folders is fine for the folders above the last one).
// The last folder is opened without following a link and checked and
// narrowed through that descriptor, so what is checked is what is changed:
// a folder swapped for a link between the two never has its mode touched.
base::Status make_own_folder(const std::filesystem::path& path, bool last) {
  if (::mkdir(path.c_str(), kPrivate) != 0 && errno != EEXIST) return system_error(path);
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (last ? O_NOFOLLOW : 0);
  const Descriptor folder{::open(path.c_str(), flags)};
  if (folder.fd < 0) {
    if (errno != ENOTDIR && errno != ELOOP) return system_error(path);
    // Only to name the refusal: nothing is changed through the name.
    struct stat named {};
    if (last && ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
      return base::fail(path.string() + " is a link, not a folder");
    }
    return base::fail(path.string() + " is not a folder");
  }
  struct stat info {};
  if (::fstat(folder.fd, &info) != 0) return system_error(path);
  if (!S_ISDIR(info.st_mode)) return base::fail(path.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return base::fail(path.string() + " belongs to another user");
  if (last && (info.st_mode & 077) != 0) {
    // Ours and a real folder: others' access is simply taken away.
    if (::fchmod(folder.fd, kPrivate) != 0) return system_error(path);
  }
  return {};
}

}  // namespace

base::Result<std::filesystem::path> private_runtime_dir(const std::filesystem::path& home) {
  if (!home.is_absolute()) return base::fail("the home folder is unknown (HOME is not set)");
  const std::filesystem::path cache = home / ".cache";
  const std::filesystem::path app = cache / build::app_id;
  const std::filesystem::path runtime = app / "runtime";
  for (const auto* folder : {&cache, &app}) {
    if (auto made = make_own_folder(*folder, false); !made) return base::fail(made.error());
  }
  if (auto made = make_own_folder(runtime, true); !made) return base::fail(made.error());
  return runtime;
}

base::Status settle_runtime_dir() {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given && given[0] == '/') return {};
  const char* home = std::getenv("HOME");
  auto folder = private_runtime_dir(home ? std::filesystem::path(home) : std::filesystem::path());
  if (!folder) return base::fail("no private runtime folder: " + folder.error());
  if (::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1) != 0) return system_error(*folder);
  return {};
}

}  // namespace platform
