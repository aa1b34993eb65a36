#pragma once
// The session.json format and what the page learns from the tokens.
#include <optional>
#include <string>
#include <string_view>

#include "session/session_store.hpp"

namespace session {

// One JSON object whose members are all strings; anything else is no session.
std::optional<Session> parse_session_file(std::string_view text);
// Compact JSON, no white space.
std::string serialize_session(const Session& session);

// The signed-in user named by the id token (or, without one, the access
// token): name, given_name and email from the unverified payload.
std::optional<UserRecord> user_from_session(const Session& session);

}  // namespace session
