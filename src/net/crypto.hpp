#pragma once
// The system's cryptographic primitives the sign-in needs: random bytes from
// the operating system's source and SHA-256. The one interface of the
// platform code behind it: posix/crypto.cpp (OpenSSL's libcrypto) and
// win32/crypto.cpp (CryptoAPI); the program reaches them through the network
// module (see module_api.hpp).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace net {

using Sha256Digest = std::array<std::uint8_t, 32>;

// n bytes from the system's cryptographic random source, or the system's
// error text.
base::Result<std::string> random_bytes(std::size_t n);

// SHA-256 of `data`, or kSha256Failed when the system could not compute it.
inline constexpr const char* kSha256Failed = "SHA-256 failed";
base::Result<Sha256Digest> sha256(std::string_view data);

}  // namespace net
