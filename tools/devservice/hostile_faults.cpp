// The hostile faults: a billing service that hangs, drips, floods or lies, for
// the tests that the program's calls end and its bounds hold. Set with
// POST /__control/fault like the others ({"path_prefix", "method", "count"}):
//
//   hang           no answer at all until a reset (or "ms" passes, 120 s by default)
//   drip           200 and then one blank a "ms" (1000 by default), never ending
//   huge           200 with a JSON body of "size" bytes (64 MiB by default),
//                  sent chunked, so no length announces it
//   deep           200 with "size" nested arrays (100000 by default)
//   redirect-self  "status" (307 by default) to the request's own path
//   redirect       "status" (307 by default) to "location" (another origin)
//   redirect-charge  "status" (302 by default) to the charge's own address
//                  (/charges/ID/complete ─► /charges/ID), same origin: a
//                  client that turned the POST into a GET would read the
//                  charge, 200, and nothing would be applied
//   huge-error     "status" (409 by default) {"error": "size" bytes of text
//                  (17 MiB by default), "message": …}; nothing is applied
#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>

#include "routes.hpp"

namespace devservice {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kDefaultHugeBytes = std::int64_t{64} << 20;
constexpr std::int64_t kDefaultDeepLevels = 100000;
constexpr std::int64_t kDefaultErrorBytes = std::int64_t{17} << 20;
constexpr int kDefaultHangMs = 120000;
constexpr int kDefaultDripMs = 1000;
constexpr std::size_t kChunk = 64 * 1024;

std::int64_t or_default(std::int64_t value, std::int64_t fallback) {
  return value > 0 ? value : fallback;
}

// Waits up to `wait` unless the generation moves on; true when it did.
bool released_within(DevState& state, std::uint64_t generation, milliseconds wait) {
  std::unique_lock lock(state.mutex);
  return state.released.wait_for(lock, wait, [&] { return state.generation != generation; });
}

std::uint64_t current_generation(DevState& state) {
  std::lock_guard lock(state.mutex);
  return state.generation;
}

}  // namespace

bool is_hostile_kind(const std::string& kind) {
  return kind == "hang" || kind == "drip" || kind == "huge" || kind == "deep" ||
         kind == "redirect-self" || kind == "redirect" || kind == "redirect-charge" ||
         kind == "huge-error";
}

void play_hostile_fault(const Fault& fault, const httplib::Request& req, httplib::Response& res,
                        DevState& state) {
  const std::uint64_t generation = current_generation(state);
  if (fault.kind == "hang") {
    released_within(state, generation, milliseconds(or_default(fault.ms, kDefaultHangMs)));
    res.status = 503;
    return;
  }
  if (fault.kind == "drip") {
    const milliseconds every(or_default(fault.ms, kDefaultDripMs));
    res.status = 200;
    res.set_chunked_content_provider(
        "application/json", [&state, generation, every](std::size_t, httplib::DataSink& sink) {
          if (released_within(state, generation, every)) return false;
          return sink.write(" ", 1);
        });
    return;
  }
  if (fault.kind == "huge") {
    const auto total = std::size_t(or_default(fault.size, kDefaultHugeBytes));
    auto sent = std::make_shared<std::size_t>(0);
    res.status = 200;
    res.set_chunked_content_provider(
        "application/json", [total, sent](std::size_t, httplib::DataSink& sink) {
          static const std::string filler(kChunk, 'x');
          if (*sent == 0 && !sink.write("{\"pad\":\"", 8)) return false;
          const std::size_t n = std::min(kChunk, total - std::min(total, *sent));
          if (n > 0 && !sink.write(filler.data(), n)) return false;
          *sent += n;
          if (*sent >= total) {
            if (!sink.write("\"}", 2)) return false;
            sink.done();
          }
          return true;
        });
    return;
  }
  if (fault.kind == "deep") {
    const auto levels = std::size_t(or_default(fault.size, kDefaultDeepLevels));
    res.status = 200;
    res.set_content(std::string(levels, '[') + "1" + std::string(levels, ']'),
                    "application/json");
    return;
  }
  if (fault.kind == "redirect-charge") {
    // "/charges/" and the next segment of the request's path.
    constexpr std::string_view kCharges = "/charges/";
    const std::string& path = req.path;
    const std::size_t end = path.rfind(kCharges, 0) == 0
                                ? path.find('/', kCharges.size())
                                : std::string::npos;
    res.status = fault.status > 0 ? fault.status : 302;
    res.set_header("Location", path.substr(0, end));
    return;
  }
  if (fault.kind == "redirect-self" || fault.kind == "redirect") {
    res.status = fault.status > 0 ? fault.status : 307;
    res.set_header("Location", fault.kind == "redirect" ? fault.location : req.path);
    return;
  }
  // huge-error: a text of two-byte letters, so any cut must respect them.
  const auto bytes = std::size_t(or_default(fault.size, kDefaultErrorBytes));
  std::string text;
  text.reserve(bytes);
  while (text.size() + 2 <= bytes) text += "\xC3\xA7";  // ç
  const Json body{{"error", text}, {"message", "too much to say"}};
  res.status = fault.status > 0 ? fault.status : 409;
  res.set_content(body.dump(), "application/json");
}

}  // namespace devservice
