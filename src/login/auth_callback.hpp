#pragma once
// The sign-in callback: tarvo-billing://auth/<any path>?state=…&code=…
// Called on the UI thread with each address the program is opened with; a
// matching one takes the sign-in out of Pending and completes it on a thread
// of its own (see the flow in login/sign_in.hpp).
#include <string>

#include "login/pending.hpp"

namespace login {

// Acts on tarvo-billing://auth/callback addresses that match the sign-in in
// flight; ignores everything else. Never fails.
void handle_auth_callback(Pending& pending, const std::string& address);

}  // namespace login
