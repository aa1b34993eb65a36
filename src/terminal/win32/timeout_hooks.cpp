// The Windows interception points: the SDK resolves SerialPortRead with
// GetProcAddress, and BTSerial asks the input-queue size with ClearCommError.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "terminal/timeout_adjustment.hpp"

namespace terminal {
namespace {

FARPROC WINAPI intercepting_get_proc_address(HMODULE module, LPCSTR name) noexcept {
  FARPROC found = GetProcAddress(module, name);
  if (found == nullptr) return found;
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) return found;  // by ordinal
  if (std::strcmp(name, "SerialPortRead") != 0) return found;
  timeout::real_serial_port_read().store(reinterpret_cast<timeout::SerialRead>(reinterpret_cast<void*>(found)));
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&stretched_serial_read));
}

BOOL WINAPI observed_clear_comm_error(HANDLE file, LPDWORD errors, LPCOMSTAT status) noexcept {
  BOOL result = ClearCommError(file, errors, status);
  // A failed call leaves the status unspecified: keep the last good count.
  if (result != FALSE && status != nullptr) timeout::last_in_queue().exchange(status->cbInQue);
  return result;
}

}  // namespace

timeout::Interception timeout::interception() {
  return {"GetProcAddress", reinterpret_cast<void*>(&intercepting_get_proc_address),
          "ClearCommError", reinterpret_cast<void*>(&observed_clear_comm_error)};
}

}  // namespace terminal
