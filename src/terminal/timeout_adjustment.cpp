/*
 * Holds the process-wide state behind the serial-read interception and runs the stretched read.
 * stretched_serial_read packs those globals into a ReadContext and hands it to stretched_read,
 * which either calls the real read once or polls it in kSliceMs slices, checking the cancel flag
 * and the input-queue count between slices. CustomerWait brackets an SDK call: it clears
 * terminal_heard and raises customer_waiting, which both turns the stretch on and lets
 * customer_wait_unanswered report a silent terminal. install_timeout_adjustment needs the SDK
 * module already loaded, and patches its lookup import and BTSerial's queue import.
 */
#include "terminal/timeout_adjustment.hpp"

#include <string>

#include "platform/dynamic_library.hpp"
#include "platform/import_patch.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/sdk_log.hpp"

namespace terminal {
namespace timeout {
namespace {

std::string read_prefix(int length) { return "SerialPortRead len=" + std::to_string(length); }

// Logs `timeout_ms` the first time this process sees it. The list's lock is
// held to look up and append only; a broken list skips the line rather than
// failing the read.
void note_timeout(const ReadContext& context, int length, int timeout_ms, int effective) {
  {
    auto seen = context.seen.lock();
    if (!seen) return;
    for (std::int32_t known : **seen) {
      if (known == timeout_ms) return;
    }
    (*seen)->push_back(timeout_ms);
  }
  // The log call sits outside the inner block, so the list's lock is released before the message
  // is built and written.
  context.log(read_prefix(length) + " timeout=" + std::to_string(timeout_ms) + " ms -> " +
              std::to_string(effective) + " ms");
}

void serial_log(std::string_view message) noexcept { append_serial_log(message); }

}  // namespace

std::atomic<SerialRead>& real_serial_port_read() {
  static std::atomic<SerialRead> value{nullptr};
  return value;
}

std::atomic<std::uint32_t>& last_in_queue() {
  static std::atomic<std::uint32_t> value{0};
  return value;
}

std::atomic<bool>& customer_waiting() {
  static std::atomic<bool> value{false};
  return value;
}

std::atomic<bool>& terminal_heard() {
  static std::atomic<bool> value{false};
  return value;
}

TimeoutList& seen_read_timeouts() {
  static TimeoutList value;
  return value;
}

namespace {

// The read's answer, noting bytes that came in.
int heard_from(const ReadContext& context, int result) noexcept {
  // Only a positive byte count marks the terminal as heard; zero and error codes leave the flag as
  // it was.
  if (result > 0 && context.heard != nullptr) context.heard->store(true);
  return result;
}

}  // namespace

int stretched_read(const ReadContext& context, unsigned char* buffer, int length,
                   int timeout_ms) noexcept {
  // With no real read captured yet there is nothing to delegate to, so the call answers as a
  // time-out.
  if (context.real == nullptr) return kTimedOut;
  const auto requested = static_cast<std::uint32_t>(timeout_ms);
  const bool enabled = context.stretch_enabled == nullptr || context.stretch_enabled->load();
  // Example: a 5,000 ms request while enabled becomes 180,000 ms; 500 ms, 200,000 ms, or any
  // request while disabled passes through. A negative timeout_ms turns huge in the cast and falls
  // outside the range.
  const bool stretch = enabled && requested >= kStretchFromMs && requested <= kStretchToMs;
  const int effective = stretch ? static_cast<int>(kStretchToMs) : timeout_ms;
  try {
    note_timeout(context, length, timeout_ms, effective);
  } catch (...) {
    // Out of memory for a log line: the read goes on.
  }
  // A 180,000 ms request also lands here, since its effective time-out equals its own.
  if (effective == timeout_ms) return heard_from(context, context.real(buffer, length, timeout_ms));

  // Only kTimedOut keeps the loop going, so a byte count or any other error code from a slice ends
  // it and is returned.
  int result = context.real(buffer, length, kSliceMs);
  long long elapsed = 0;
  int stall = 0;
  std::uint32_t previous = 0;
  try {
    while (result == kTimedOut) {
      elapsed += kSliceMs;
      if (context.cancel.load()) {
        context.log(read_prefix(length) + " cancelado no app após " + std::to_string(elapsed) +
                    " ms");
        return kTimedOut;
      }
      const std::uint32_t count = context.in_queue.load();
      const bool partial = length > 0 && count < static_cast<std::uint32_t>(length);
      // previous starts at 0, so the first slice never counts as a stall. Example: the count is
      // stuck at 12 of 40. The first sighting resets stall to 0, then each later unchanged slice
      // adds 1,000, and at 3,000 (> 2,999) the read ends.
      if (count == previous && count != 0 && partial) {
        stall += kSliceMs;
        if (stall > kStallLimitMs) {
          context.log(read_prefix(length) + " resposta incompleta (" + std::to_string(count) +
                      " bytes) — maquininha encerrou");
          return kTimedOut;
        }
      } else {
        stall = 0;
      }
      // Checked after cancel and stall so those ends log their own line; elapsed counts slices,
      // not wall time.
      if (elapsed >= effective) {
        context.log(read_prefix(length) + " esgotou " + std::to_string(effective) +
                    " ms sem resposta");
        return kTimedOut;
      }
      result = context.real(buffer, length, kSliceMs);
      // Updated after the next read, so the following pass compares against the count seen before
      // that read.
      previous = count;
    }
  } catch (...) {
    // Only a log line can throw (out of memory); end the read as timed out.
    return kTimedOut;
  }
  return heard_from(context, result);
}

}  // namespace timeout

// Heard is cleared before waiting is raised, so a reader that sees waiting also sees heard
// cleared.
CustomerWait::CustomerWait() {
  timeout::terminal_heard().store(false);
  timeout::customer_waiting().store(true);
}
// terminal_heard keeps its value here until the next CustomerWait clears it.
CustomerWait::~CustomerWait() { timeout::customer_waiting().store(false); }

bool customer_wait_unanswered() noexcept {
  return timeout::customer_waiting().load() && !timeout::terminal_heard().load();
}

int stretched_serial_read(unsigned char* buffer, int length, int timeout_ms) noexcept {
  // customer_waiting serves as stretch_enabled, so reads outside a CustomerWait keep the SDK's
  // time-out.
  const timeout::ReadContext context{
      timeout::real_serial_port_read().load(), cancel_requested(), timeout::last_in_queue(),
      timeout::seen_read_timeouts(), timeout::serial_log, &timeout::customer_waiting(),
      &timeout::terminal_heard()};
  return timeout::stretched_read(context, buffer, length, timeout_ms);
}

void install_timeout_adjustment(const std::filesystem::path& log_path) noexcept {
  set_sdk_log_path_once(log_path);
  try {
    const timeout::Interception points = timeout::interception();
    const std::string sdk_file = platform::library_file_name("PPPagSeguro");
    void* sdk = platform::find_loaded_module(sdk_file);
    if (sdk == nullptr) {
      append_serial_log(sdk_file + " não está carregado — sem ajuste de timeout");
      return;
    }
    // Each patch result is only logged. If the queue patch fails, last_in_queue stays 0, and a
    // count of 0 never counts as a stall.
    const bool lookup =
        platform::patch_import(sdk, points.lookup_import, points.lookup_replacement);
    bool queue = false;
    // Kept loaded for good: the stored SerialPortRead address must outlive
    // every copy of the SDK that loads it.
    if (void* serial = platform::load_by_file_name(platform::library_file_name("BTSerial"))) {
      queue = platform::patch_import(serial, points.queue_import, points.queue_replacement);
    }
    append_serial_log(std::string("ajuste de timeout instalado (GetProcAddress=") +
                      (lookup ? "true" : "false") +
                      ", ClearCommError=" + (queue ? "true" : "false") + ")");
  } catch (...) {
    // Out of memory while installing: the SDK then runs with its own waits.
  }
}

}  // namespace terminal
