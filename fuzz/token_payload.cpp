// The signed-in user read from a token's payload. The first byte picks the
// shape: raw bytes as the whole token, or the rest Base64url-encoded as the
// payload of a three-part token (so the JSON reader behind it is reached), in
// the id token or the access token. Properties: no crash; valid UTF-8 out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/base64.hpp"
#include "session/session_file.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t shape = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string token =
      (shape & 1) ? rest : "eyJhbGciOiJub25lIn0." + session::base64url_encode(rest) + ".sig";
  session::Session session;
  session[(shape & 2) ? "access_token" : "id_token"] = token;
  if (shape & 4) session["id_token"] = "";  // an empty id token falls back to the access token

  if (auto user = session::user_from_session(session)) (void)user->to_json().dump();
  return 0;
}
