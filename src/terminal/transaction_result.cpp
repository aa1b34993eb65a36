/*
 * Decodes the SDK's fixed-size result record into a TransactionResult through a table of byte
 * ranges, each mapped to a string member by a pointer-to-member. new_result_record supplies the
 * zero-filled buffer, and to_json emits the decoded strings under the same ten keys.
 */
#include "terminal/transaction_result.hpp"

#include <string_view>

#include "terminal/text_decoding.hpp"

namespace terminal {
namespace {

// One text slot: where it starts, its fixed width, and the member that receives it.
struct Field {
  std::size_t offset;
  std::size_t size;
  std::string TransactionResult::*member;
};

// Slots run back to back, each offset being the previous one plus its size, e.g. 65,543 + 1,024 =
// 66,567.
constexpr Field kFields[] = {
    {65'543, 1'024, &TransactionResult::message},
    {66'567, 33, &TransactionResult::transaction_code},
    {66'600, 11, &TransactionResult::date},
    {66'611, 9, &TransactionResult::time},
    {66'620, 13, &TransactionResult::host_nsu},
    {66'633, 31, &TransactionResult::card_brand},
    {66'664, 7, &TransactionResult::bin},
    {66'671, 5, &TransactionResult::holder},
    {66'676, 11, &TransactionResult::user_reference},
    {66'687, 66, &TransactionResult::terminal_serial_number},
};
// The literals repeat the last row, so they must change with it; this keeps the last slot ending
// exactly at the record's size.
static_assert(66'687 + 66 == kResultRecordSize);

}  // namespace

std::unique_ptr<unsigned char[]> new_result_record() {
  return std::make_unique<unsigned char[]>(kResultRecordSize);  // value-initialised: zeros
}

TransactionResult decode_result_record(const unsigned char* record) {
  TransactionResult result;
  for (const Field& field : kFields) {
    // Each slot goes whole, with its full width, to decode_sdk_text; where the text ends inside it
    // is left to that function.
    result.*field.member =
        decode_sdk_text({reinterpret_cast<const char*>(record) + field.offset, field.size});
  }
  return result;
}

base::Json TransactionResult::to_json() const {
  return base::Json{{"message", message},
                    {"transaction_code", transaction_code},
                    {"date", date},
                    {"time", time},
                    {"host_nsu", host_nsu},
                    {"card_brand", card_brand},
                    {"bin", bin},
                    {"holder", holder},
                    {"user_reference", user_reference},
                    {"terminal_serial_number", terminal_serial_number}};
}

}  // namespace terminal
