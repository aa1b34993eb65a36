/*
 * Linux implementations of the process safeguards declared in process_guard.hpp, built on prctl,
 * rlimit, the environ block and SO_PEERCRED.
 */
#include "platform/process_guard.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
  // Nothing is done when getrlimit fails or the soft limit already reaches the hard one.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

// unsetenv only drops the pointer: the bytes stay in the block the process
// started with, which /proc/PID/environ shows. The value is wiped there first.
void remove_from_environment(const char* name) noexcept {
  const std::size_t length = std::strlen(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    // The '=' test keeps a name like FOO from matching FOOBAR=1. Every matching entry, duplicates
    // included, is wiped.
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
      char* value = *entry + length + 1;
      ::explicit_bzero(value, std::strlen(value));
    }
  }
  (void)::unsetenv(name);
}

void leave_graphics_driver_unloaded() noexcept {
  (void)::setenv("QT_XCB_GL_INTEGRATION", "none", /*overwrite=*/0);
}

std::vector<std::string> child_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool secret = false;
    // Only the part before the first '=' is compared; an entry with no '=' is compared whole.
    for (const char* hidden : kSecretVariables) secret = secret || name == hidden;
    if (!secret) out.emplace_back(text);
  }
  return out;
}

bool peer_is_same_user(std::intptr_t descriptor) noexcept {
  ucred peer{};
  socklen_t size = sizeof peer;
  // A reply of the wrong size is treated as an unknown peer, so the answer is false.
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      size != sizeof peer) {
    return false;
  }
  return peer.uid == ::geteuid();
}

void give_back_free_memory() noexcept {
#if defined(__GLIBC__)
  // An argument of 0 keeps no spare room at the top of the heap.
  malloc_trim(0);
#endif
}

}  // namespace platform
