#pragma once
// The SDK's result record (66,753 bytes) and return codes, as the stand-in
// fills them: NUL-padded single-byte texts at fixed offsets.
#include <cstddef>
#include <cstring>
#include <string>

#include "protocol.hpp"

namespace sdkrecord {

inline constexpr std::size_t kRecordSize = 66753;

inline constexpr int kOk = 0;
inline constexpr int kGenericError = -1;
inline constexpr int kNotInitialised = -1001;
inline constexpr int kBadArgument = -1002;
inline constexpr int kNotReady = -1003;
inline constexpr int kDeclined = -1004;
inline constexpr int kNoBtSerial = -1010;
inline constexpr int kNoTransaction = -1018;
inline constexpr int kTimeout = -1019;

struct RecordField {
  const char* key;  // name in the wire body
  std::size_t offset;
  std::size_t size;
};

inline constexpr RecordField kRecordFields[] = {
    {"message", 65543, 1024},        {"transaction_code", 66567, 33},
    {"date", 66600, 11},             {"time", 66611, 9},
    {"host_nsu", 66620, 13},         {"card_brand", 66633, 31},
    {"bin", 66664, 7},               {"holder", 66671, 5},
    {"user_reference", 66676, 11},   {"terminal_serial", 66687, 66},
};

// Writes all ten fields: each text cut to leave room for its NUL, the rest of
// the field zeroed. Bytes outside the fields are left as they are.
inline void write_record(unsigned char* record, const simproto::Fields& fields) {
  for (const RecordField& f : kRecordFields) {
    std::string value = simproto::field(fields, f.key);
    std::size_t n = value.size() < f.size - 1 ? value.size() : f.size - 1;
    std::memset(record + f.offset, 0, f.size);
    std::memcpy(record + f.offset, value.data(), n);
  }
}

}  // namespace sdkrecord
