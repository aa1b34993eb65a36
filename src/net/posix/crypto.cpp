/*
 * Implements random_bytes and sha256 over OpenSSL's libcrypto: RAND_bytes fills a zeroed string of
 * n bytes, and EVP_Digest writes SHA-256 into a 32-byte digest; a random failure returns OpenSSL's
 * queued error text or a fixed fallback.
 */
#include "net/crypto.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace net {

base::Result<std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (n == 0) return out;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    char text[256] = "random source failed";
    unsigned long code = ERR_get_error();
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    return base::fail(text);
  }
  return out;
}

base::Result<Sha256Digest> sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // The length check refuses a digest that did not fill all 32 bytes.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    return base::fail(kSha256Failed);
  return digest;
}

}  // namespace net
