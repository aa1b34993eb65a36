#pragma once
// The one browser sign-in in flight, shared by the login command (which
// registers it, login/sign_in.hpp) and the callback handler (which takes it
// when the callback address arrives, login/auth_callback.hpp).
//
//   begin_sign_in ── new InFlight ──► Pending::slot ◄── matching state ── handle_auth_callback
//                    (the one held is dropped: its waiter is cancelled)
//
// Threading: the slot is a PoisonLock; the login task, the UI thread and the
// completion thread each hold it only to put in or take out an InFlight.
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/poison_lock.hpp"
#include "core/url.hpp"
#include "session/session_store.hpp"

namespace login {

// What the callback delivers to the waiting login: tokens or an error text.
using Outcome = base::Result<session::Session>;

// Trades the form pairs for a Session at the token endpoint.
using Exchange = std::function<Outcome(const core::FormPairs&)>;

struct InFlight {
  std::promise<Outcome> sender;  // dropping it cancels the waiting login
  std::string state;             // 32 characters
  std::string verifier;          // 64 characters
};

class Pending {
 public:
  explicit Pending(Exchange exchange) : exchange_(std::move(exchange)) {}
  core::PoisonLock<std::optional<InFlight>>& slot() { return slot_; }
  const Exchange& exchange() const { return exchange_; }

 private:
  Exchange exchange_;
  core::PoisonLock<std::optional<InFlight>> slot_;
};

// The slot with the token exchange of the accounts service.
std::shared_ptr<Pending> make_pending();
// The slot with a token exchange of one's own (tests, other services).
std::shared_ptr<Pending> make_pending(Exchange exchange);

}  // namespace login
