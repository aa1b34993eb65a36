#pragma once
// The billing path of a charge: "/charges/" and the charge's id as exactly
// one path segment, then the rest ("/complete", "/refund-external").
//
// Purpose: the id comes from outside (a charge link, the journal). Whatever
// it holds, the request goes to that charge and to no other path of the
// service, and the service decodes the id the link carried.
//
// Flow: a link's id is still percent-encoded as the link parser left it
// (core/charge_link.hpp): "a%20b" is the charge "a b". Each valid %XX goes
// out as it is (escaping it again would name the charge "a%20b"); unreserved
// characters go out bare; every other byte, '%' not starting an escape
// included, is escaped, so "/", "?", "#", ";", controls and non-ASCII bytes
// can never end or change the segment. An id whose decoded form is dots only
// ("..", "%2E.") is sent as %2E per dot, never as a dot segment.
//
// Threading: pure function.
#include <string>

namespace session {

std::string charge_path(const std::string& id, const std::string& rest = "");

}  // namespace session
