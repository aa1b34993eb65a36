#pragma once
// What the money-path benchmarks share: a shop's journal history as the
// program leaves it after a long day (every closed entry it keeps, a few
// open ones), and the summary figures of a list of timings.
//
// Single-threaded helpers; header only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "journal/sale_journal.hpp"

namespace bench {

inline constexpr int kOpenInHistory = 3;  // an approved sale, a refund and a sale in doubt
// The closed entries the JSON journal kept (its cap) and a long history in
// the database (a busy shop's weeks).
inline constexpr int kClosedToday = 200;
inline constexpr int kClosedLong = 10'000;

// The ten fields of an approved answer, as the terminal fills them.
inline base::Json approved_record(int n, const std::string& reference) {
  char code[33];
  std::snprintf(code, sizeof code, "%032d", 7310000 + n);
  return base::Json{{"message", "TRANSAÇÃO APROVADA"},
                    {"transaction_code", code},
                    {"date", "14/06/2024"},
                    {"time", "10:41:07"},
                    {"host_nsu", std::to_string(100000000000 + n)},
                    {"card_brand", "MASTERCARD"},
                    {"bin", "522688"},
                    {"holder", "4411"},
                    {"user_reference", reference},
                    {"terminal_serial_number", "PAX-D195-0012345678"}};
}

inline journal::Entry sale_entry(int n, journal::Status status, std::int64_t at) {
  journal::Entry e;
  e.id = std::to_string(at) + "-" + std::to_string(n);
  e.kind = journal::Kind::Sale;
  e.charge_id = "ch_" + std::to_string(880000 + n);
  e.org_id = "org_demo";
  e.mode = "prod";
  e.amount = 1990 + 10 * n;
  e.user_reference = "REF-" + std::to_string(n);
  e.method = n % 3 == 0 ? "debit" : "credit";
  e.started_at = at;
  e.status = status;
  if (status != journal::Status::Asked) e.answered_at = at + 9000;
  if (status == journal::Status::Approved || status == journal::Status::Recorded)
    e.result = approved_record(n, e.user_reference);
  return e;
}

// `closed` closed entries (sales recorded, one in ten declined, one in
// twenty refunded and recorded) and kOpenInHistory open ones, oldest first,
// a minute apart, ending an hour ago.
inline std::vector<journal::Entry> history(int closed) {
  std::vector<journal::Entry> entries;
  const std::int64_t start = journal::now_ms() - 3'600'000 - 60'000LL * (closed + kOpenInHistory);
  int n = 0;
  auto at = [&] { return start + 60'000LL * n; };
  for (; n < closed; ++n) {
    if (n % 20 == 19) {
      journal::Entry refund = sale_entry(n - 1, journal::Status::Recorded, at());
      refund.id = std::to_string(at()) + "-" + std::to_string(n);
      refund.kind = journal::Kind::Refund;
      refund.sale_code = refund.result.value("transaction_code", "");
      refund.result = approved_record(n, refund.user_reference);
      refund.result["message"] = "ESTORNO APROVADO";
      entries.push_back(refund);
    } else {
      entries.push_back(sale_entry(n, n % 10 == 3 ? journal::Status::NoSale
                                                   : journal::Status::Recorded, at()));
    }
  }
  journal::Entry waiting = sale_entry(n, journal::Status::Approved, at());
  waiting.note = "Falha de comunicação com o serviço (HTTP 503)";
  waiting.record_attempts = 2;
  entries.push_back(waiting);
  ++n;
  journal::Entry refund = sale_entry(n, journal::Status::Approved, at());
  refund.kind = journal::Kind::Refund;
  refund.sale_code = approved_record(n - 40, "").value("transaction_code", "");
  entries.push_back(refund);
  ++n;
  journal::Entry doubt = sale_entry(n, journal::Status::Asked, at());
  doubt.note = "A venda pode ter sido feita: consulte o terminal.";
  entries.push_back(doubt);
  return entries;
}

// The history with `open` more open entries after it, alternately in doubt
// ("asked") and awaiting recording ("approved"): a start after a bad day.
inline std::vector<journal::Entry> history_with_open(int closed, int open) {
  std::vector<journal::Entry> entries = history(closed);
  const std::int64_t start = journal::now_ms() - 60'000LL * open;
  for (int i = 0; i < open; ++i) {
    entries.push_back(sale_entry(closed + kOpenInHistory + i,
                                 i % 2 == 0 ? journal::Status::Asked : journal::Status::Approved,
                                 start + 60'000LL * i));
  }
  return entries;
}

struct Summary {
  std::size_t count = 0;
  double median = 0, p99 = 0, max = 0;
};

// The q-quantile is the value at floor(q * count) of the sorted list (the
// same reading as the node benchmarks).
inline Summary summarize(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  auto at = [&](double q) {
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
  };
  s.count = values.size();
  s.median = at(0.5);
  s.p99 = at(0.99);
  s.max = values.back();
  return s;
}

}  // namespace bench
