/*
 * Builds the fixture tree under a root directory with POSIX calls, recording every directory, file
 * and link it makes in created_. create() reads the device number of the pseudo-terminal's slave,
 * then chains make_dirs, make_file and make_link with &&, so the first failure stops the chain,
 * leaves its message in error, and hands what was made so far to remove(). remove() walks created_
 * backwards, so entries go before their directories. Directories that already existed are not
 * recorded and survive removal.
 */
#include "sysroot_fixture.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace termsim {
namespace {
std::string lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
std::string failure(const std::string& what, const std::string& path) {
  // Reads errno, so it must run right after the call that failed.
  return what + " " + path + ": " + std::strerror(errno);
}
}  // namespace

bool SysrootFixture::make_dirs(const std::string& path, std::string& error) {
  // Tries each prefix that ends before a '/', then the whole path: "/tmp/r/dev" makes "/tmp",
  // "/tmp/r" and "/tmp/r/dev". Starting at 1 skips the bare "/".
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    // Only directories made here are recorded; EEXIST ones are passed over.
    if (::mkdir(part.c_str(), 0755) == 0) {
      created_.push_back(part);
    } else if (errno != EEXIST) {
      error = failure("cannot create", part);
      return false;
    }
  }
  return true;
}

bool SysrootFixture::make_file(const std::string& path, const std::string& text,
                               std::string& error) {
  // O_EXCL fails on an existing path, so nothing already there is overwritten or recorded.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = failure("cannot create", path);
    return false;
  }
  // Recorded before writing, so a failed write still leaves the file to remove().
  created_.push_back(path);
  // One write; a short write counts as failure.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!ok) error = failure("cannot write", path);
  return ok;
}

bool SysrootFixture::make_link(const std::string& path, const std::string& target,
                               std::string& error) {
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    error = failure("cannot create", path);
    return false;
  }
  created_.push_back(path);
  return true;
}

bool SysrootFixture::create(const FixtureSpec& wanted, std::string& error) {
  std::string root = wanted.root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  struct stat slave {};
  if (::stat(wanted.slave_path.c_str(), &slave) != 0) {
    error = failure("cannot stat", wanted.slave_path);
    return false;
  }
  // The "major:minor" form that a sysfs dev file holds.
  std::string dev = std::to_string(major(slave.st_rdev)) + ":" + std::to_string(minor(slave.st_rdev));
  std::string device_dir = root + "/sys/devices/virtual/tty/" + wanted.port;
  std::string bluez_dir =
      root + "/var/lib/bluetooth/" + upper(wanted.adapter) + "/" + upper(wanted.address);
  // Each parent directory comes before its entries, which gives remove() its child-first order.
  bool ok = make_dirs(root + "/dev", error) &&
            make_link(root + "/dev/" + wanted.port, wanted.slave_path, error) &&
            make_dirs(device_dir, error) &&
            make_file(device_dir + "/address", lower(wanted.address) + "\n", error) &&
            make_file(device_dir + "/channel", "1\n", error) &&
            make_file(device_dir + "/dev", dev + "\n", error) &&
            make_file(device_dir + "/uevent",
                      "MAJOR=" + std::to_string(major(slave.st_rdev)) +
                          "\nMINOR=" + std::to_string(minor(slave.st_rdev)) +
                          "\nDEVNAME=" + wanted.port + "\n",
                      error) &&
            make_dirs(root + "/sys/class/tty", error) &&
            make_link(root + "/sys/class/tty/" + wanted.port,
                      "../../devices/virtual/tty/" + wanted.port, error) &&
            make_dirs(bluez_dir, error) &&
            make_file(bluez_dir + "/info",
                      "[General]\nName=" + wanted.device_name +
                          "\nClass=0x001f00\nTrusted=true\nBlocked=false\n",
                      error);
  if (!ok) remove();
  return ok;
}

void SysrootFixture::remove() {
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    // Files and links unlink; when unlink fails the entry is taken as a directory, and rmdir
    // leaves it if it still holds entries made elsewhere.
    if (::unlink(it->c_str()) != 0) ::rmdir(it->c_str());
  }
  // Emptied, so a second call finds nothing to remove.
  created_.clear();
}

}  // namespace termsim
