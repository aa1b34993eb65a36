#include "platform/process_guard.hpp"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#if defined(__GLIBC__)  // known once a C library header is in
#include <malloc.h>
#endif

extern char** environ;

namespace platform {

void make_undumpable() noexcept { (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

bool is_undumpable() noexcept { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0; }

void raise_descriptor_limit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

void remove_from_environment(const char* name) noexcept { (void)::unsetenv(name); }

void leave_graphics_driver_unloaded() noexcept {
  (void)::setenv("QT_XCB_GL_INTEGRATION", "none", /*overwrite=*/0);
}

std::vector<std::string> child_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool secret = false;
    for (const char* hidden : kSecretVariables) secret = secret || name == hidden;
    if (!secret) out.emplace_back(text);
  }
  return out;
}

bool peer_is_same_user(std::intptr_t descriptor) noexcept {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      size != sizeof peer) {
    return false;
  }
  return peer.uid == ::geteuid();
}

void give_back_free_memory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void trim_working_set() noexcept {
#if defined(__linux__)
  constexpr int kPageOut = 21;  // MADV_PAGEOUT, also where the headers predate it
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[4096];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long start = 0, end = 0;
    int path_at = 0;
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &path_at) < 2) continue;
    // File-backed only: a pathname, not [heap], [stack], [vdso] or anonymous.
    if (path_at <= 0 || line[path_at] != '/') continue;
    (void)::madvise(reinterpret_cast<void*>(start), end - start, kPageOut);
  }
  std::fclose(maps);
#endif
}

}  // namespace platform
