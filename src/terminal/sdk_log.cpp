#include "terminal/sdk_log.hpp"

#include <atomic>
#include <string>

#include "platform/owner_only.hpp"

namespace terminal {
namespace {

// Set once and never freed: serial lines may be written from any thread at
// any time, up to the end of the process.
std::atomic<const std::filesystem::path*> log_path{nullptr};

}  // namespace

void append_log_line(const std::filesystem::path& path, std::string_view line) noexcept {
  try {
    std::string record;
    record.reserve(line.size() + 1);
    record.append(line);
    record.push_back('\n');
    // One write of the whole record in append mode, so lines of concurrent
    // writers do not interleave; the log holds payment references, so only
    // its owner may read it.
    (void)platform::append_owner_only(path, record);
  } catch (...) {
    // A log line is never worth failing the operation that writes it.
  }
}

void append_serial_log(std::string_view message) noexcept {
  const std::filesystem::path* path = log_path.load(std::memory_order_acquire);
  if (path == nullptr) return;
  try {
    std::string line = "serial: ";
    line.append(message);
    append_log_line(*path, line);
  } catch (...) {
  }
}

void set_sdk_log_path_once(const std::filesystem::path& path) noexcept {
  if (log_path.load(std::memory_order_acquire) != nullptr) return;
  try {
    auto* fresh = new std::filesystem::path(path);
    const std::filesystem::path* expected = nullptr;
    if (!log_path.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
      delete fresh;  // another installation got there first
    }
  } catch (...) {
  }
}

std::filesystem::path sdk_log_path() {
  const std::filesystem::path* path = log_path.load(std::memory_order_acquire);
  return path ? *path : std::filesystem::path();
}

}  // namespace terminal
