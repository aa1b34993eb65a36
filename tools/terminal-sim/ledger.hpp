#pragma once
// The simulated terminal's ledger: every sale it approved and every refund it
// made, in memory for the life of the process, in the order they committed.
//
// A sale enters when the terminal commits it (for most scenarios: when its
// approved answer goes out; see scenarios.hpp); a refund likewise, and marks
// the sale it refunded. Tests compare it with what the billing service
// recorded, so it holds what the terminal did, whatever reached the SDK.
//
// Single-threaded: only the simulator's loop touches it.
#include <ctime>
#include <string>
#include <vector>

namespace termsim {

struct LedgerSale {
  std::string code;       // transaction code
  std::string reference;  // the user reference of the PAY request
  long long amount = 0;   // minor units, from the PAY request
  std::time_t time = 0;   // unix seconds of the commit
  bool refunded = false;
};

struct LedgerRefund {
  std::string code;  // the refund's own transaction code
  std::string sale;  // code of the sale it refunded
  std::string reference;
  long long amount = 0;
  std::time_t time = 0;
};

class Ledger {
 public:
  void add_sale(LedgerSale sale);
  // Records the refund and marks its sale refunded; the amount and reference
  // are the sale's.
  void add_refund(const std::string& refund_code, const std::string& sale_code, std::time_t when);

  const std::vector<LedgerSale>& sales() const { return sales_; }
  const std::vector<LedgerRefund>& refunds() const { return refunds_; }

  // One line of JSON: {"sales":[...],"refunds":[...]}.
  std::string json() const;

 private:
  std::vector<LedgerSale> sales_;
  std::vector<LedgerRefund> refunds_;
};

// A JSON string literal, quotes included. Bytes above 0x7F are taken as
// ISO-8859-1 (the line's encoding) and written as \u00XX.
std::string json_string(const std::string& text);

}  // namespace termsim
