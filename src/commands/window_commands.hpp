#pragma once
#include "core/shell_host.hpp"

namespace commands {
// Puts the window "main" into or out of full screen and sends
// "window-fullscreen" with `on`; nothing without the window.
void fullscreen_operation(core::ShellHost& host, bool on);
}
