#include "platform/file_write.hpp"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {
namespace {

// The "<process id>-" that begins the suffix of this process's temporaries.
std::string own_marker() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId()) + "-";
#else
  return std::to_string(getpid()) + "-";
#endif
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix) {
  const std::string own = prefix + own_marker();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // Another thread of ours may be between its open and its rename.
    if (name.compare(0, own.size(), own) == 0) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    std::error_code remove_ec;
    std::filesystem::remove(it->path(), remove_ec);
  }
}

}  // namespace platform
