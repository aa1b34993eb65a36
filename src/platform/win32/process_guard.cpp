#include "platform/process_guard.hpp"

#include <windows.h>

#include <cstdlib>

#include "platform/win32/wide.hpp"

namespace platform {

// Windows writes no core file of a crashed program by default. Windows Error
// Reporting keeps a minidump only where an administrator configured local
// dumps (LocalDumps) or a debugger is registered as the post-mortem one;
// other users cannot open our process, whose default access list grants only
// this user, the system and administrators. Nothing to switch off here.
void make_undumpable() noexcept {}
bool is_undumpable() noexcept { return true; }

// Handles have no per-process soft limit to raise.
void raise_descriptor_limit() noexcept {}

void remove_from_environment(const char* name) noexcept {
  const std::wstring wide = win32::to_wide(name);
  (void)::SetEnvironmentVariableW(wide.c_str(), nullptr);
  (void)::_putenv_s(name, "");  // the C runtime's copy, which getenv reads
}

// The Windows platform plugin loads opengl32 and the driver only when a GL
// context is created, and a program drawing in software creates none.
void leave_graphics_driver_unloaded() noexcept {}

// The hand-over pipe is created with an access list that admits only this
// user (QLocalServer::UserAccessOption), so a peer of another user cannot
// connect to it; and its name carries a digest of this user's local
// application-data folder.
bool peer_is_same_user(std::intptr_t) noexcept { return true; }

// The C runtime's heap gives pages back by itself.
void give_back_free_memory() noexcept {}

}  // namespace platform
