/*
 * Converts a moment to local calendar time; returns false when localtime_s fails.
 */
#include "platform/local_time.hpp"

namespace platform {

bool local_time(std::time_t moment, std::tm& out) noexcept {
  return localtime_s(&out, &moment) == 0;
}

}  // namespace platform
