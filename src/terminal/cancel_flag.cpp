/*
 * Hands out the one process-wide cancel flag, created false on first use.
 */
#include "terminal/cancel_flag.hpp"

namespace terminal {

std::atomic<bool>& cancel_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace terminal
