#pragma once
// Random values and the PKCE proof key (S256) of the browser sign-in.
#include <string>

#include "base/result.hpp"

namespace login {

inline constexpr const char* kAlphanumeric =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// n characters of kAlphanumeric drawn uniformly from the system's
// cryptographic source (bytes of 248 and above are redrawn, so no character
// comes up more often than another); the system's error text on failure.
base::Result<std::string> random_alphanumeric(std::size_t n);

// Base64url without "=" of SHA-256(verifier): always 43 characters; the
// system's error text when the hash could not be computed.
base::Result<std::string> code_challenge(const std::string& verifier);

}  // namespace login
