#pragma once
// Process-wide `cancel_requested`: set by cancel_terminal, cleared when a
// payment starts its SDK work, read between serial-read slices.
#include <atomic>

namespace terminal {
std::atomic<bool>& cancel_requested();
}
