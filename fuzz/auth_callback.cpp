// The sign-in callback handler with a sign-in in flight whose state is known
// (the seeds carry it). The token exchange is a local stand-in, so no request
// leaves the process. Properties: no crash; a callback either leaves the
// sign-in in flight untouched or takes it and delivers exactly one outcome.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>

#include "login/auth_callback.hpp"
#include "login/sign_in.hpp"
#include "fuzz_check.hpp"

namespace {

const std::string kState = "StAtE0123456789abcdefghijklmnopq";  // 32 characters
const std::string kVerifier(64, 'v');

login::Outcome local_exchange(const core::FormPairs& pairs) {
  for (const auto& [name, value] : pairs)
    if (name == "code") {
      if (value.empty()) return base::fail("empty code");
      return session::Session{{"access_token", "token-for-" + value}};
    }
  return base::fail("no code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto pending = login::make_pending(local_exchange);

  login::InFlight sign_in{std::promise<login::Outcome>(), kState, kVerifier};
  auto outcome = sign_in.sender.get_future();
  {
    auto slot = pending->slot().lock();
    FUZZ_CHECK(slot.has_value());
    **slot = std::move(sign_in);
  }

  login::handle_auth_callback(*pending, std::string(reinterpret_cast<const char*>(data), size));

  bool taken = false;
  {
    auto slot = pending->slot().lock();
    FUZZ_CHECK(slot.has_value());
    taken = !**slot;
    (**slot).reset();  // a sign-in left in place is dropped here, which cancels it
  }
  if (taken) {
    // The completion thread must deliver; a minute is far beyond any real wait.
    FUZZ_CHECK(outcome.wait_for(std::chrono::minutes(1)) == std::future_status::ready);
    (void)outcome.get();
  }
  return 0;
}
