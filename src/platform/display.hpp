#pragma once
// Whether a window can be shown at all: a program started without a display
// (a service, a remote shell) says what it has to say on standard error only,
// since the window system's connection would fail and end the process.
//
// Linux: DISPLAY or WAYLAND_DISPLAY is set and not empty. Windows: always
// (every interactive session has a desktop).
//
// Threads: any.
namespace platform {

bool display_available() noexcept;

}  // namespace platform
