#pragma once
// A charge's one name inside the program, and its billing path.
//
// Purpose: the id comes from outside (a charge link, billing's answer, the
// journal). The page and the shell name a charge by ONE normal form, so a
// payment, its cancel, its record and its refund all find each other
// whatever escapes the link carried; and whatever the id holds, a request
// goes to that charge and to no other path of the service, which decodes the
// id the link carried.
//
// The normal form is the id as the service decodes it, written as the one
// path segment the program sends: each valid %XX of the link is decoded
// once; then letters, digits and "-", "_", ".", "~" stand bare and every
// other byte ('%' not starting an escape included) is written %XX in upper
// case. So "a%20b", "a b" and "%61%20b" are all "a%20b"; "50%zz" is
// "50%25zz"; "/", "?", "#", ";", controls and non-ASCII bytes can never end or
// change the segment. An id whose decoded form is dots only ("..", "%2E.") is
// written %2E per dot, never as a dot segment. The form is plain ASCII and
// normalising it again changes nothing, so it can be passed around, stored
// and compared as it is. The page's client.js (chargeKey) writes the same
// form; tests/fixtures/charge_ids.json holds both to one table.
//
// Flow: link id (still percent-encoded, core/charge_link.hpp) or journal id
//   ─► normal_charge_id ─► desk key, journal entry, cancel match
//   ─► charge_path: "/charges/" + normal form + the rest ("/complete", …)
//
// Threading: pure functions.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace session {

// The longest charge id the shell takes, as billing holds it (decoded): far
// above any real id (a UUID is 36 bytes), small enough that an id from a
// link cannot fill a journal row or a screen. A longer one is refused, never
// cut: a cut id names another charge.
inline constexpr std::size_t kLongestChargeId = 128;

std::string normal_charge_id(std::string_view id);

// The normal form, or a refusal when the decoded id is empty or longer than
// kLongestChargeId.
base::Result<std::string> checked_charge_id(std::string_view id);

std::string charge_path(const std::string& id, const std::string& rest = "");

}  // namespace session
