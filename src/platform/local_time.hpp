#pragma once
// The calendar of the machine's own time zone: what day and hour a moment
// is where the counter stands (the day report's days begin at local
// midnight). Linux: localtime_r; Windows: localtime_s. Both fill the caller's
// own struct, so no call shares a buffer with another thread's.
//
// Threads: any.
#include <ctime>

namespace platform {

// The local broken-down time of `moment`; false when the system cannot
// express it (out of its range).
bool local_time(std::time_t moment, std::tm& out) noexcept;

}  // namespace platform
