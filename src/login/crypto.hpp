#pragma once
// The system's cryptographic primitives the sign-in needs: random bytes from
// the operating system's source and SHA-256. OpenSSL's libcrypto on POSIX,
// CryptoAPI on Windows; implemented in net/ (see netload/net_api.hpp).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace login {

// n bytes from the system's cryptographic random source, or the system's
// error text.
base::Result<std::string> random_bytes(std::size_t n);

std::array<std::uint8_t, 32> sha256(std::string_view data);

}  // namespace login
