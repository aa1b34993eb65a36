#include "login/auth_callback.hpp"

#include <system_error>
#include <thread>

#include "build_config.hpp"
#include "core/url.hpp"
#include "login/login_texts.hpp"
#include "login/sign_in.hpp"

namespace login {
namespace {

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guessed state was right.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void deliver(InFlight& sign_in, Outcome outcome) {
  try {
    sign_in.sender.set_value(std::move(outcome));
  } catch (const std::future_error&) {
    // Already satisfied: nothing to deliver.
  }
}

}  // namespace

void handle_auth_callback(Pending& pending, const std::string& address) {
  auto url = core::parse_url(address);
  if (!url || url->scheme != build::url_scheme || url->host != "auth") return;

  std::map<std::string, std::string> query;
  if (url->query)
    for (auto& [name, value] : core::form_decode(*url->query)) query[name] = std::move(value);
  auto state = query.find("state");
  if (state == query.end()) return;

  std::optional<InFlight> taken;
  {
    auto slot = pending.slot().lock();
    if (!slot || !**slot || !same_secret(state->second, (**slot)->state)) return;
    taken = std::move(**slot);
    (**slot).reset();
  }

  // The exchange may take long: it runs on a thread of its own and delivers
  // to whoever still waits (nobody, after a time-out or a replacement).
  struct Completion {
    Exchange exchange;
    InFlight sign_in;
    std::map<std::string, std::string> query;
  };
  auto completion = std::make_shared<Completion>(
      Completion{pending.exchange(), std::move(*taken), std::move(query)});
  try {
    std::thread([completion] {
      Outcome outcome = base::fail(core::tr(texts::kCancelled));
      try {
        outcome = complete_sign_in(completion->exchange, completion->sign_in.verifier,
                                   completion->query);
      } catch (const std::exception& e) {
        outcome = base::fail(e.what());
      }
      deliver(completion->sign_in, std::move(outcome));
    }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: the waiting login learns why instead of timing out.
    deliver(completion->sign_in, base::fail(e.what()));
  }
}

}  // namespace login
