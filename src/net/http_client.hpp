#pragma once
// A small blocking HTTP client over libcurl: any method, headers sent in the
// given order, an optional body. Safe to call from several threads at once.
// Implemented in http_client.cpp beside this header; the program reaches it
// through the network module (see module_api.hpp), tests and tools link it
// directly.
//
// Every call ends, whatever the other side does (HttpLimits below): a call
// runs on a blocking-pool worker, and one that never ended would hold that
// worker, and the recording pass behind it, for good. Redirects are followed
// by hand, a few at most and only within the request's origin (scheme, host,
// port): the request's headers (token, organisation) and, on 307/308, its
// body would otherwise go to wherever the answer pointed. A redirect never
// changes the request: GET and HEAD follow any of 301, 302, 303, 307 and 308
// as they are; every other method (a POST recording a sale) follows only 307
// and 308, which repeat it with its body, and gets a 301, 302 or 303 back
// as its final answer, unfollowed (a caller takes no 3xx for a success).
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // sent as given
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Chosen for a shop's Wi-Fi: a weak link loses packets and roams between
// access points, and TCP's retransmissions back off 1, 2, 4, 8 s, so a
// healthy but poor connection can sit silent for several seconds; the
// answers themselves are a few kilobytes.
//   connect    name look-up, TCP and TLS: 10 s covers three retransmitted
//              handshakes; a service not reached by then is not reachable
//   stall      no byte moved either way for 20 s: four retransmissions in a
//              row are lost, the link is gone
//   total      60 s a call (redirects included): even at 1 KB/s an answer
//              arrives well within it, and the operator waits no longer than
//              a minute for the Try again
//   max_body   8 MiB: a charge is a few kilobytes, an organisation list
//              hundreds at most; far below memory trouble
//   redirects  3: a service moving an address needs one
struct HttpLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds stall{20'000};
  std::chrono::milliseconds total{60'000};
  std::size_t max_body = std::size_t{8} << 20;
  int max_redirects = 3;
};

// A support setting: TARVO_POS_HTTP_TIMEOUTS_MS="connect,stall,total" in
// milliseconds shortens the three time-outs, so that a counter whose
// service cannot be reached says so sooner while support looks into it (the
// tests use it to play a hanging service in seconds). Each value lies
// between kMinTimeoutMs and the limit above it replaces: the setting can
// only shorten a wait, never lengthen one, nor make every call fail at once.
// A value that does not read as three numbers within those bounds is ignored
// whole (the limits above apply). Read at every call.
inline constexpr const char* kTimeoutsVariable = "TARVO_POS_HTTP_TIMEOUTS_MS";
inline constexpr std::chrono::milliseconds kMinTimeoutMs{100};
HttpLimits http_limits();

// The final answer after same-origin redirects (a 3xx when the redirect was
// not one to follow for this method), or the client's description
// of why there was none (name resolution, connection, TLS or transfer
// failure; a limit of HttpLimits; a redirect elsewhere), in the user's
// language where it is ours.
base::Result<HttpResponse> http_send(const HttpRequest& request);

}  // namespace net
