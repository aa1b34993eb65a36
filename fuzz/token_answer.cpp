// The token endpoint's answer: the field picking from a parsed answer and the
// text for a refusal. The first two bytes choose the refusal's status.
// Properties: no crash; a session picked always has an access token.
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/token_exchange.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  long status = 400;
  if (size >= 2) {
    status = 400 + ((data[0] << 8) | data[1]) % 200;
    data += 2;
    size -= 2;
  }
  const std::string body(reinterpret_cast<const char*>(data), size);

  const base::Json answer = base::Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_discarded()) {
    if (auto picked = session::session_from_token_answer(answer)) {
      FUZZ_CHECK(picked->contains("access_token"));
      FUZZ_CHECK(!picked->at("access_token").empty());
    }
  }
  const std::string refusal = session::token_refusal_text(status, body);
  FUZZ_CHECK(!refusal.empty());
  return 0;
}
