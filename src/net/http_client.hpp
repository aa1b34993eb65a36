#pragma once
// A small blocking HTTP client over libcurl: any method, headers sent in the
// given order, an optional body; redirects followed, no time-outs of our own.
// Safe to call from several threads at once. Implemented in http_client.cpp
// beside this header; the program reaches it through the network module (see
// module_api.hpp), tests and tools link it directly.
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

// The final answer after redirects, or the client's description of why there
// was none (name resolution, connection, TLS or transfer failure).
base::Result<HttpResponse> http_send(const HttpRequest& request);

}  // namespace net
