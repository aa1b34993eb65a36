/*
 * Draws unbiased alphanumeric strings from the system's random bytes and turns a verifier into its
 * S256 challenge by hashing it and base64url-encoding the 32-byte digest.
 */
#include "login/pkce.hpp"

#include "net/crypto.hpp"
#include "session/base64.hpp"

namespace login {

base::Result<std::string> random_alphanumeric(std::size_t n) {
  constexpr unsigned kAlphabetSize = 62;
  constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;  // 248: a multiple of 62
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    // About 3% of bytes are redrawn; ask for a little more than needed.
    auto bytes = net::random_bytes(n - out.size() + 8);
    if (!bytes) return base::fail(bytes.error());
    for (unsigned char b : *bytes) {
      // A batch can hold more usable bytes than are still needed, so drawing stops as soon as n
      // characters are in.
      if (out.size() == n) break;
      // Bytes 0 to 247 hit each of the 62 characters exactly 4 times; byte 70 gives index 8, "I",
      // and bytes 248 to 255 are skipped.
      if (b < kLimit) out += kAlphanumeric[b % kAlphabetSize];
    }
  }
  return out;
}

base::Result<std::string> code_challenge(const std::string& verifier) {
  auto digest = net::sha256(verifier);
  if (!digest) return base::fail(digest.error());
  return session::base64url_encode(
      std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
}

}  // namespace login
