/*
 * Reports a display when DISPLAY or WAYLAND_DISPLAY holds a non-empty value.
 */
#include "platform/display.hpp"

#include <cstdlib>
#include <initializer_list>

namespace platform {

bool display_available() noexcept {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace platform
