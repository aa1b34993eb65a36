#pragma once
// Stretches the SDK's serial waits: installed after each SDK load and before
// the terminal connection.
//
//   SDK --lookup("SerialPortRead")--> intercepted lookup --> stretched_serial_read
//   stretched_serial_read --1 s slices--> BTSerial's own SerialPortRead
//   BTSerial --queue query--> observed query --> last_in_queue
//
// While the customer may be at the terminal (a payment or a refund, inside a
// CustomerWait), a read whose time-out lies in 1,000..180,000 ms waits up to
// 180,000 ms in one-second slices, and ends early on a cancel or when the
// terminal stops in the middle of an answer. Each end and each new time-out
// go to the SDK log. Other calls (the connection's greeting, the last-sale
// query) keep the SDK's own waits, so a terminal that does not answer them
// is given up on within seconds.
//
// Every read also tells whether the terminal has sent anything since the
// CustomerWait began: a payment whose request the terminal never answered
// (a line down before the sale) is told apart from a customer still at the
// card prompt, for the operator's screen only; nothing is cut short for it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/poison_lock.hpp"

namespace terminal {

// Sets the SDK log path (first call only) and patches the loaded SDK and
// BTSerial. Never throws.
void install_timeout_adjustment(const std::filesystem::path& log_path) noexcept;

// Marks the SDK call during which the customer may be at the terminal; the
// terminal slot's lock keeps these calls one at a time.
class CustomerWait {
 public:
  CustomerWait();
  ~CustomerWait();
  CustomerWait(const CustomerWait&) = delete;
  CustomerWait& operator=(const CustomerWait&) = delete;
};

// True while a CustomerWait runs and the terminal has sent no byte since it
// began (no acknowledgement of the request yet). Any thread; never blocks.
bool customer_wait_unanswered() noexcept;

// Stands in for BTSerial's SerialPortRead (buffer, length, time-out in ms):
// the count read, or -2004 on time-out.
int stretched_serial_read(unsigned char* buffer, int length, int timeout_ms) noexcept;

namespace timeout {

inline constexpr std::uint32_t kStretchFromMs = 1'000;
inline constexpr std::uint32_t kStretchToMs = 180'000;  // also the stretched time-out
inline constexpr int kSliceMs = 1'000;
inline constexpr int kStallLimitMs = 2'999;  // a stall longer than this ends the read
inline constexpr int kTimedOut = -2004;      // SerialPortRead's time-out answer

using SerialRead = int (*)(unsigned char* buffer, int length, int timeout_ms);
using TimeoutList = core::PoisonLock<std::vector<std::int32_t>>;

// Process-wide values.
std::atomic<SerialRead>& real_serial_port_read();  // set when the SDK looks it up
std::atomic<std::uint32_t>& last_in_queue();       // latest input-queue count seen
TimeoutList& seen_read_timeouts();                 // time-outs already logged
std::atomic<bool>& customer_waiting();             // inside a CustomerWait
std::atomic<bool>& terminal_heard();               // a byte came in during it

// What one stretched read works with. stretched_serial_read passes the
// process-wide values; tests pass their own.
struct ReadContext {
  SerialRead real;
  const std::atomic<bool>& cancel;
  const std::atomic<std::uint32_t>& in_queue;
  TimeoutList& seen;
  void (*log)(std::string_view message) noexcept;
  // Stretch only while this is true; null: always.
  const std::atomic<bool>* stretch_enabled = nullptr;
  // Set when a read returns bytes; null: not told.
  std::atomic<bool>* heard = nullptr;
};

// The stretched read itself, with every constant above.
int stretched_read(const ReadContext& context, unsigned char* buffer, int length,
                   int timeout_ms) noexcept;

// The platform's interception points: the import the SDK resolves
// SerialPortRead through and the import BTSerial asks the queue size with,
// each with its replacement (terminal/posix, terminal/win32).
struct Interception {
  const char* lookup_import;
  void* lookup_replacement;
  const char* queue_import;
  void* queue_replacement;
};
Interception interception();

}  // namespace timeout
}  // namespace terminal
