// The SDK's result record. The input fills the record from the start of the
// message field (the bytes before it are never read); the rest stays zero.
// Properties: no crash, no read past the record; every field is valid UTF-8
// with no white space at either end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "terminal/transaction_result.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr std::size_t kFirstField = 65'543;

bool is_space_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void check_field(const std::string& text) {
  if (text.empty()) return;
  FUZZ_CHECK(!is_space_byte(text.front()));
  FUZZ_CHECK(!is_space_byte(text.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = terminal::new_result_record();
  const std::size_t room = terminal::kResultRecordSize - kFirstField;
  if (size > 0) std::memcpy(record.get() + kFirstField, data, std::min(size, room));

  const terminal::TransactionResult result = terminal::decode_result_record(record.get());
  for (const std::string* field :
       {&result.message, &result.transaction_code, &result.date, &result.time, &result.host_nsu,
        &result.card_brand, &result.bin, &result.holder, &result.user_reference,
        &result.terminal_serial_number})
    check_field(*field);
  (void)result.to_json().dump();  // strict: throws on invalid UTF-8
  return 0;
}
