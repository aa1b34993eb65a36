#pragma once
// What the process does for its own safety, and how it tells who is at the
// other end of a local socket.
//
//   main(), first thing, one thread:
//     make_undumpable()          no core file and no debugger attach by other
//                                programs of the user: memory holds tokens
//     raise_descriptor_limit()   soft descriptor limit up to the hard one
//   window module, before any thread or child process exists:
//     remove_from_environment()  each of kSecretVariables, once read
//     leave_graphics_driver_unloaded()  when the page is drawn in software
//   hand-over socket, both ends:
//     peer_is_same_user()
//
// Threads: remove_from_environment and leave_graphics_driver_unloaded change
// the process environment and must run while the process has one thread; the
// others are safe anywhere.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Variables that hold secrets: read once at start, then removed, and never
// passed to a child process.
inline constexpr const char* kSecretVariables[] = {"TARVO_POS_CLIENT_SECRET"};

// Linux: PR_SET_DUMPABLE 0 (no core file; /proc/PID/mem, environ and ptrace
// only for root). Windows: nothing to do (see the Windows file).
void make_undumpable() noexcept;
bool is_undumpable() noexcept;

// Linux: the soft RLIMIT_NOFILE raised to the hard limit. Windows: no such
// limit on handles; nothing to do.
void raise_descriptor_limit() noexcept;

// Returns freed heap to the system (glibc's malloc_trim); elsewhere nothing.
// Start-up leaves some megabytes of freed heap behind that a program waiting
// all day in the tray need not keep.
void give_back_free_memory() noexcept;

// For a program that draws in software: the system's graphics driver is not
// loaded at all. Linux (X11): Qt's GLX integration is left off
// (QT_XCB_GL_INTEGRATION=none, unless the variable is set already); it loads
// the driver at start even when nothing draws with it. Windows: nothing to
// do: the driver is loaded only with a GL context, and none is created.
// Before the application object exists, while the process has one thread.
void leave_graphics_driver_unloaded() noexcept;

// Removes one variable from the process environment, its value overwritten
// in place first (Linux: the start-up block /proc/PID/environ shows; Windows:
// the C runtime's copy is removed as well).
void remove_from_environment(const char* name) noexcept;

// POSIX only: the current environment without kSecretVariables, as
// NAME=VALUE strings: what a child we start is given. (On Windows the browser
// is started by the shell, which takes no environment of ours; the variables
// are removed from the process instead.)
#ifndef _WIN32
std::vector<std::string> child_environment();
#endif

// True when the peer of a connected local socket runs as this user. Linux:
// SO_PEERCRED. Windows: the hand-over pipe's access list already admits only
// this user (see the Windows file), so this answers true.
bool peer_is_same_user(std::intptr_t descriptor) noexcept;

}  // namespace platform
