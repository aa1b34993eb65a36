#include "terminal/sdk_log.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/owner_only.hpp"

namespace terminal {
namespace {

// Set once and never freed: serial lines may be written from any thread at
// any time, up to the end of the process.
std::atomic<const std::filesystem::path*> log_path{nullptr};

// The first refusal of the log is said on the standard error; later ones
// would only repeat it, line after line of every payment.
std::atomic<bool> refusal_reported{false};

constexpr char kHex[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default:
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
  }
}

}  // namespace

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c < 0x20 || c == 0x7F || c == '\\') {
      append_escape(out, c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
      append_escape(out, c);
      append_escape(out, next);
      i += 1;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {  // U+2028, U+2029
      append_escape(out, c);
      append_escape(out, next);
      append_escape(out, third);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void append_log_line(const std::filesystem::path& path, std::string_view line) noexcept {
  try {
    std::string record = escape_log_text(line);
    record.push_back('\n');
    // One write of the whole record in append mode, so lines of concurrent
    // writers do not interleave; the log holds payment references, so only
    // its owner may read it. A log that cannot be written (a link, a FIFO,
    // a full disk in its place) never stops what writes it.
    if (auto written = platform::append_owner_only(path, record); !written) {
      if (!refusal_reported.exchange(true)) {
        std::fprintf(stderr, "plugpag.log not written (%s); the terminal's log is off, payments go on\n",
                     written.error().c_str());
      }
    }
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
