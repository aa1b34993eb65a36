#include <optional>

#include "routes.hpp"

namespace devservice {
namespace {

// The only redirect accepted: authorize compares the query against it and always redirects here,
// and token later compares against the copy stored with the code.
constexpr const char* kRedirectUri = "tarvo-billing://auth/callback";

// Standard base64 is decoded by pushing 6 bits per character into acc and emitting a byte whenever
// 8 are pending. Decoding stops at the first '=', and any other character outside the alphabet
// gives nullopt. Example: "YQ==" gives 'Y'=24 and 'Q'=16, which is 12 bits, so one byte 0x61 ('a')
// is emitted before the '=' ends the loop.
std::optional<std::string> base64_decode(const std::string& text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      return std::nullopt;
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

void oauth_error(httplib::Response& res, int status, const char* error, const char* description) {
  send_json(res, status, Json{{"error", error}, {"error_description", description}});
}

// The header must read "Basic " plus base64 of "id:secret", and the whole decoded text is compared
// with the configured pair. A missing header is an empty string, so it fails the prefix test.
bool client_authenticated(const httplib::Request& req, const Options& options) {
  const std::string header = req.get_header_value("Authorization");
  if (header.rfind("Basic ", 0) != 0) return false;
  const auto decoded = base64_decode(header.substr(6));
  return decoded && *decoded == options.client_id + ":" + options.client_secret;
}

// The checks run in order and name only the first problem. 43 is the length base64url gives a
// 32-byte SHA-256 digest: 256 bits make 42 full characters plus one for the last 4 bits, with no
// padding.
void authorize(const httplib::Request& req, httplib::Response& res, DevState& state) {
  const auto param = [&](const char* name) { return req.get_param_value(name); };
  std::string problem;
  if (param("client_id") != state.options().client_id)
    problem = "unknown client_id";
  else if (param("redirect_uri") != kRedirectUri)
    problem = "redirect_uri not registered";
  else if (param("response_type") != "code")
    problem = "response_type must be code";
  else if (param("code_challenge_method") != "S256")
    problem = "code_challenge_method must be S256";
  else if (param("code_challenge").size() != 43)
    problem = "code_challenge missing or malformed";
  if (!problem.empty()) {
    res.status = 400;
    res.set_content("Bad authorize request: " + problem + "\n", "text/plain; charset=utf-8");
    return;
  }
  // The 18 random bytes become 24 base64url characters after the code_ prefix.
  const std::string code = "code_" + random_token(18);
  {
    std::lock_guard lock(state.mutex);
    state.codes[code] = AuthCode{param("code_challenge"), param("redirect_uri")};
  }
  std::vector<std::pair<std::string, std::string>> answer{{"code", code}};
  // state is echoed back only when the client sent one, as its own value.
  if (req.has_param("state")) answer.emplace_back("state", param("state"));
  res.status = 302;
  res.set_header("Location", std::string(kRedirectUri) + "?" + form_encode(answer));
}

void token(const httplib::Request& req, httplib::Response& res, DevState& state) {
  if (!client_authenticated(req, state.options())) {
    return oauth_error(res, 401, "invalid_client", "Client authentication failed");
  }
  // Credentials in the body are refused even after the header passed, so sending them in both
  // places fails.
  if (req.has_param("client_id") || req.has_param("client_secret")) {
    return oauth_error(res, 400, "invalid_request", "Client credentials belong in the header");
  }
  const std::string grant = req.get_param_value("grant_type");
  std::lock_guard lock(state.mutex);
  if (grant == "authorization_code") {
    const auto it = state.codes.find(req.get_param_value("code"));
    if (it == state.codes.end()) {
      return oauth_error(res, 400, "invalid_grant", "Authorization code is invalid or used");
    }
    const AuthCode code = it->second;
    state.codes.erase(it);  // single use, whatever follows
    if (req.get_param_value("redirect_uri") != code.redirect_uri) {
      return oauth_error(res, 400, "invalid_grant", "redirect_uri does not match");
    }
    // The verifier is hashed and encoded the same way a valid challenge is, so a match compares
    // two 43-character strings.
    if (base64url(sha256(req.get_param_value("code_verifier"))) != code.challenge) {
      return oauth_error(res, 400, "invalid_grant", "PKCE verification failed");
    }
    return send_json(res, 200, state.issue_tokens());
  }
  if (grant == "refresh_token") {
    const std::string presented = req.get_param_value("refresh_token");
    if (state.refresh_tokens.count(presented) == 0) {
      return oauth_error(res, 400, "invalid_grant", "Refresh token is invalid or expired");
    }
    // Rotation: the presented token is spent, unless the answer keeps it alive.
    if (!state.omit_refresh_token) state.refresh_tokens.erase(presented);
    return send_json(res, 200, state.issue_tokens());
  }
  oauth_error(res, 400, "unsupported_grant_type", "Unsupported grant_type");
}

// A valid bearer token is needed, and besides it the client id and secret as query parameters. A
// raw body set through the control route is sent verbatim, with no check that it is JSON; without
// one, the fixed single-organisation answer is sent.
void organizations(const httplib::Request& req, httplib::Response& res, DevState& state) {
  if (valid_bearer(req, state).empty()) {
    return send_json(res, 401, Json{{"error", "invalid_token"}});
  }
  if (req.get_param_value("client_id") != state.options().client_id ||
      req.get_param_value("client_secret") != state.options().client_secret) {
    return send_json(res, 403, Json{{"error", "invalid_client"}});
  }
  std::lock_guard lock(state.mutex);
  if (state.organizations_answer) {
    res.status = 200;
    res.set_content(*state.organizations_answer, "application/json");
    return;
  }
  send_json(res, 200,
            Json{{"organizations", Json::array({{{"id", "org_demo"}, {"name", "Loja Demo"}}})}});
}

}  // namespace

// The handlers capture state by reference, so it must outlive the server.
void add_accounts_routes(httplib::Server& server, DevState& state) {
  server.Get("/authorize", [&](const auto& req, auto& res) { authorize(req, res, state); });
  server.Post("/auth/token", [&](const auto& req, auto& res) { token(req, res, state); });
  server.Get("/organizations", [&](const auto& req, auto& res) { organizations(req, res, state); });
}

}  // namespace devservice
