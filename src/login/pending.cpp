/*
 * Builds the shared Pending slot with either the accounts service's token exchange or an exchange
 * the caller supplies.
 */
#include "login/pending.hpp"

#include "session/token_exchange.hpp"

namespace login {

std::shared_ptr<Pending> make_pending() {
  return make_pending([](const core::FormPairs& pairs) { return session::exchange_token(pairs); });
}

std::shared_ptr<Pending> make_pending(Exchange exchange) {
  return std::make_shared<Pending>(std::move(exchange));
}

}  // namespace login
