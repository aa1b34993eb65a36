/*
 * Keeps the terminal's sales and refunds in two vectors in commit order and writes them out as one
 * JSON line by hand. add_refund copies the amount and reference from the sale it names, and json
 * escapes every text through json_string.
 */
#include "ledger.hpp"

#include <cstdio>

namespace termsim {

void Ledger::add_sale(LedgerSale sale) { sales_.push_back(std::move(sale)); }

void Ledger::add_refund(const std::string& refund_code, const std::string& sale_code,
                        std::time_t when) {
  // The reference stays empty and the amount 0 when no sale has sale_code; the loop does not stop
  // at a match, so every sale with that code is marked and the last one supplies the values.
  LedgerRefund refund{refund_code, sale_code, {}, 0, when};
  for (auto& sale : sales_) {
    if (sale.code != sale_code) continue;
    sale.refunded = true;
    refund.reference = sale.reference;
    refund.amount = sale.amount;
  }
  refunds_.push_back(std::move(refund));
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Ledger::json() const {
  std::string out = "{\"sales\":[";
  for (std::size_t i = 0; i < sales_.size(); ++i) {
    const LedgerSale& s = sales_[i];
    // A comma goes before every element but the first.
    if (i) out += ',';
    out += "{\"code\":" + json_string(s.code) + ",\"reference\":" + json_string(s.reference) +
           ",\"amount\":" + std::to_string(s.amount) +
           ",\"time\":" + std::to_string(static_cast<long long>(s.time)) +
           ",\"refunded\":" + (s.refunded ? "true" : "false") + "}";
  }
  out += "],\"refunds\":[";
  for (std::size_t i = 0; i < refunds_.size(); ++i) {
    const LedgerRefund& r = refunds_[i];
    if (i) out += ',';
    out += "{\"code\":" + json_string(r.code) + ",\"sale\":" + json_string(r.sale) +
           ",\"reference\":" + json_string(r.reference) +
           ",\"amount\":" + std::to_string(r.amount) +
           ",\"time\":" + std::to_string(static_cast<long long>(r.time)) + "}";
  }
  return out + "]}";
}

}  // namespace termsim
