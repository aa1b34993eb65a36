/*
 * On Windows a display is always reported as available.
 */
#include "platform/display.hpp"

namespace platform {

bool display_available() noexcept { return true; }

}  // namespace platform
