#pragma once
// Base64 as published: the standard alphabet with padding for client
// authentication, the URL-safe alphabet without padding for token payloads.
#include <optional>
#include <string>
#include <string_view>

namespace session {

std::string base64_encode(std::string_view bytes);     // standard alphabet, "=" padded
std::string base64url_encode(std::string_view bytes);  // URL-safe, no padding
// URL-safe alphabet, no padding accepted; nothing on any stray character.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace session
