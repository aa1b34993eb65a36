#pragma once
// The schemes a request may use, for libcurl's CURLOPT_PROTOCOLS_STR: an
// https address is never led to plain http, where its tokens and payments
// would travel in clear. Only an address that is not https (the stand-ins on
// loopback, a development service) may use http.
//
// Pure function, any thread.
#include <algorithm>
#include <string_view>

namespace net {

inline const char* allowed_protocols(std::string_view url) {
  constexpr std::string_view kSecure = "https:";
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const bool secure = url.size() >= kSecure.size() &&
                      std::equal(kSecure.begin(), kSecure.end(), url.begin(),
                                 [&](char a, char b) { return a == lower(b); });
  return secure ? "https" : "http,https";
}

}  // namespace net
