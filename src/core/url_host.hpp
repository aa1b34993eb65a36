#pragma once
// Host parsing and serialization of the URL parser: domains (ASCII only),
// IPv4 in all the legacy number forms, bracketed IPv6, and opaque hosts of
// non-special schemes. Internal to url.cpp and form_urlencoded.cpp.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace core::url_detail {

// Percent-encode sets of the URL Standard, as byte predicates.
bool in_c0_control_set(unsigned char c);
bool in_fragment_set(unsigned char c);
bool in_query_set(unsigned char c);
bool in_special_query_set(unsigned char c);
bool in_path_set(unsigned char c);
bool in_userinfo_set(unsigned char c);

// Appends c, or %XX (upper-case hex) when c is in the set.
void percent_encode_into(std::string& out, unsigned char c, bool (*in_set)(unsigned char));
std::string percent_decode(std::string_view input);

// The serialized host, or the failure text.
base::Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace core::url_detail
