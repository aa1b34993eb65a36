#include "dev_state.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace devservice {

DevState::DevState(Options options) : options_(std::move(options)) { reset(); }

// After everything is cleared, generation is incremented and every waiter on released is woken.
void DevState::reset() {
  codes.clear();
  access_tokens.clear();
  refresh_tokens.clear();
  charges = demo_charges();
  records.clear();
  faults.clear();
  log.clear();
  organizations_answer.reset();
  omit_refresh_token = false;
  ++generation;
  released.notify_all();
}

// Access and refresh tokens carry 24 random bytes each, which is 32 characters. With
// omit_refresh_token set, the refresh token is neither stored nor sent.
Json DevState::issue_tokens() {
  const std::string access = "at_" + random_token(24);
  const std::string refresh = "rt_" + random_token(24);
  access_tokens.insert(access);
  if (!omit_refresh_token) refresh_tokens.insert(refresh);
  // An unsigned token in the shape of a JWT; the program reads only the payload.
  const Json header = {{"alg", "none"}, {"typ", "JWT"}};
  const Json payload = {
      {"sub", "user_demo"}, {"name", "Operadora Demo"}, {"email", "demo@tarvo.test"}};
  // The signature part is left empty, hence the trailing dot.
  const std::string id_token = base64url(header.dump()) + "." + base64url(payload.dump()) + ".";
  Json answer{{"access_token", access},
              {"refresh_token", refresh},
              {"id_token", id_token},
              {"session_id", "sess_" + random_token(12)},
              {"token_type", "Bearer"}};
  if (omit_refresh_token) answer.erase("refresh_token");
  return answer;
}

// Returns a copy of the first fault, in insertion order, whose path prefix and method match. A
// positive count drops by one and the fault is removed at zero. A count of zero or less never
// changes, so that fault lasts until it is cleared or reset.
std::optional<Fault> DevState::take_fault(const std::string& method, const std::string& path) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (path.rfind(it->path_prefix, 0) != 0) continue;
    if (!it->method.empty() && it->method != method) continue;
    Fault fault = *it;
    if (it->count > 0 && --it->count == 0) faults.erase(it);
    return fault;
  }
  return std::nullopt;
}

void DevState::record(const std::string& charge, const char* kind, const std::string& code) {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
  records.push_back(StateChange{charge, kind, code, now.count()});
}

// Throws when OpenSSL cannot fill the buffer, instead of returning a token made of unfilled bytes.
std::string random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(bytes)) != 1) {
    throw std::runtime_error("random source failed");
  }
  return base64url(raw);
}

// Encodes without padding: each input byte adds 8 bits, and every 6 pending bits emit a character.
// Leftover bits are shifted left to fill one last character, so 1 byte gives 2 characters and 32
// bytes give 43.
std::string base64url(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

// Returns the raw digest bytes, not hex, so callers base64url-encode them before comparing.
std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

}  // namespace devservice
