#pragma once
// The SDK's result record and what the program reads from it.
//
//   byte 0 ............ 65,542  left alone
//   65,543  message[1024]   66,567 transaction code[33]   66,600 date[11]
//   66,611  time[9]         66,620 host NSU[13]           66,633 card brand[31]
//   66,664  BIN[7]          66,671 holder[5]              66,676 user reference[11]
//   66,687  terminal serial number[66]                    66,753 end
#include <cstddef>
#include <memory>
#include <string>

#include "base/json.hpp"

namespace terminal {

inline constexpr std::size_t kResultRecordSize = 66'753;

// A fresh zero-filled record on the heap, one per SDK call.
std::unique_ptr<unsigned char[]> new_result_record();

struct TransactionResult {
  std::string message;
  std::string transaction_code;
  std::string date;
  std::string time;
  std::string host_nsu;
  std::string card_brand;
  std::string bin;
  std::string holder;
  std::string user_reference;
  std::string terminal_serial_number;

  base::Json to_json() const;  // the ten members, in this order
};

// Decodes the ten text fields of a record of kResultRecordSize bytes.
TransactionResult decode_result_record(const unsigned char* record);

}  // namespace terminal
