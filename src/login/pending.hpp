#pragma once
// The one browser sign-in in flight (managed state `Pending`), and the
// handler that completes it when the callback address arrives.
#include <memory>
#include <string>

namespace login {

class Pending;  // defined in login/sign_in.hpp

std::shared_ptr<Pending> make_pending();

// Acts on tarvo-billing://auth/callback addresses that match the sign-in in
// flight; ignores everything else. Never fails.
void handle_auth_callback(Pending& pending, const std::string& address);

}  // namespace login
