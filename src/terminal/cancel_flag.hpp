#pragma once
// Process-wide `cancel_requested`: set by cancel_terminal (and by the money
// desk's cancel of the operation on the terminal), cleared as the terminal
// slot is taken and released (terminal_slot.hpp), before the SDK connects,
// and as a payment or refund goes on the terminal; read between serial-read
// slices.
#include <atomic>

namespace terminal {
std::atomic<bool>& cancel_requested();
}
