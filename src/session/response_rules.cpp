#include "session/billing.hpp"
#include "session/session_texts.hpp"

namespace session {
namespace {

// Bytes from the network as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string as_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = bytes[i];
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
    bool valid = len > 0 && i + len <= bytes.size();
    unsigned cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; valid && k < len; ++k) {
      const unsigned char cc = bytes[i + k];
      valid = (cc >> 6) == 2;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (valid) {
      const unsigned min[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (valid) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

const base::Json* string_member(const base::Json& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

base::Json success_body_value(const std::string& body) {
  if (body.empty()) return nullptr;
  base::Json value = base::Json::parse(body, nullptr, false);
  if (!value.is_discarded()) return value;
  return as_utf8(body);
}

std::string failure_status_text(long status, const std::string& body) {
  const base::Json doc = base::Json::parse(body, nullptr, false);
  if (auto* error = string_member(doc, "error")) return error->get<std::string>();
  if (auto* message = string_member(doc, "message")) return message->get<std::string>();
  return texts::kErrorStatusPrefix + std::to_string(status);
}

base::Result<base::Json> apply_response_rules(SessionStore& store,
                                              const base::Result<HttpResponse>& outcome) {
  if (!outcome) return base::fail(core::tr(texts::kNoConnection) + ": " + outcome.error());
  if (outcome->status < 400) return success_body_value(outcome->body);
  if (outcome->status == 401) {
    if (auto cleared = store.set(std::nullopt); !cleared) return base::fail(cleared.error());
    return base::fail(core::tr(texts::kSessionExpired));
  }
  return base::fail(failure_status_text(outcome->status, outcome->body));
}

base::Result<base::Json> send_authorized(
    SessionStore& store, const std::function<HttpRequest(const std::string& token)>& build) {
  auto token = store.current_access_token();
  if (!token) return base::fail(token.error());
  auto outcome = http_send(build(*token));
  if (outcome && outcome->status == 401) {
    auto renewed = store.refresh();
    if (!renewed) return base::fail(renewed.error());
    outcome = http_send(build(*renewed));
  }
  return apply_response_rules(store, outcome);
}

}  // namespace session
