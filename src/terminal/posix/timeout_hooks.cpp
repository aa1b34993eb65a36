// The Linux interception points: the SDK resolves SerialPortRead with dlsym,
// and BTSerial asks the input-queue size with ioctl(FIONREAD).
#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstring>

#include "terminal/timeout_adjustment.hpp"

namespace terminal {
namespace {

// Replaces dlsym in the SDK. Calls from here resolve in this program's scope,
// which is the handle's own scope for every real handle; the pseudo-handles
// RTLD_DEFAULT and RTLD_NEXT are looked up from this program.
void* intercepting_dlsym(void* handle, const char* name) noexcept {
  void* found = dlsym(handle, name);
  if (found == nullptr || name == nullptr) return found;
  if (std::strcmp(name, "SerialPortRead") != 0) return found;
  timeout::real_serial_port_read().store(reinterpret_cast<timeout::SerialRead>(found));
  return reinterpret_cast<void*>(&stretched_serial_read);
}

// Replaces ioctl in BTSerial; errno is left as the real call set it.
int observed_ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  int result = ioctl(fd, request, argument);
  if (result != -1 && argument != nullptr && (request == FIONREAD || request == TIOCINQ)) {
    int count = *static_cast<int*>(argument);
    timeout::last_in_queue().exchange(count > 0 ? static_cast<std::uint32_t>(count) : 0u);
  }
  return result;
}

}  // namespace

timeout::Interception timeout::interception() {
  return {"dlsym", reinterpret_cast<void*>(&intercepting_dlsym), "ioctl",
          reinterpret_cast<void*>(&observed_ioctl)};
}

}  // namespace terminal
