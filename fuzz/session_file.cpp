// The session.json reader. Properties: no crash; a session read is written
// back to text that reads as the same session; the user decoding of any
// session read does not crash and yields valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/session_file.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto session = session::parse_session_file(text);
  if (!session) return 0;

  auto again = session::parse_session_file(session::serialize_session(*session));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *session);
  if (auto user = session::user_from_session(*session)) (void)user->to_json().dump();
  return 0;
}
