#pragma once
// The counter's day: which moments make a local day, the rows and totals of
// "Today at this counter" (the day report), and the report's spreadsheet
// files.
//
//   journal_today {"day"} ─► MoneyDesk::today(day)            (desk_day.cpp)
//       day_bounds(day) ─► the journal's entries started in [from, to)
//       (today's list also every open entry of earlier days)
//       ─► today_entry(each) ─► day_totals(rows, from, to)
//   save_day_report ─► day_rows_csv(report), day_totals_csv(report)
//                      (the page's language; the shell writes the files)
//
// The totals count what moved money on the day: a sale approved on the
// terminal (recorded in billing or awaiting it) is a sale, a refund made is a
// refund, at the amount and method of the sale it refunds. Entries in doubt
// and those awaiting recording are counted apart, with every open entry the
// list shows. Totals are per method: credit in one payment, credit in
// instalments, debit, voucher, and "unknown" for a refund whose sale the
// journal no longer keeps (its amount is then unknown and counted as 0).
//
// Spreadsheet files: UTF-8 with a byte-order mark (spreadsheet programs read
// the accents right only with it), one header row, lines ended by CR LF,
// fields quoted where they hold the separator, a quote or a line break.
// The separator and the decimal mark follow what a spreadsheet program in
// the interface's locale opens without asking: Portuguese (Brazil) uses
// ';' between fields and ',' in numbers, English ',' and '.'. A text field
// that a spreadsheet would read as a formula (starting with = + - @, a tab
// or a carriage return) gets a leading apostrophe.
//
// Threads: any (pure, but for the local calendar of platform/local_time).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/texts.hpp"
#include "journal/sale_journal.hpp"

namespace money {

struct LocalDay {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  bool operator==(const LocalDay&) const = default;
};

// "YYYY-MM-DD", a date that exists (years 1970..9999); nullopt otherwise.
std::optional<LocalDay> parse_day(std::string_view text);
std::string day_text(const LocalDay& day);
// The local day a unix-ms moment falls on.
std::optional<LocalDay> day_of(std::int64_t ms);
// [local midnight of the day, local midnight of the next), unix ms: 23 or 25
// hours where the clock changes that day.
std::optional<std::pair<std::int64_t, std::int64_t>> day_bounds(const LocalDay& day);

// Local "YYYY-MM-DD HH:MM" of a unix-ms moment ("" when it has none).
std::string local_minute_text(std::int64_t ms);

// The transaction code an approved or recorded entry's own record carries
// ("" for any other entry).
std::string result_code(const journal::Entry& entry);

// One entry as the day's list shows it; a refund takes the amount, method
// and instalments of the sale it refunds when the journal holds that sale
// (the journal's text when that read fails).
// {"id", "started_at", "charge_id", "kind": "sale"|"refund", "action":
//  "charge"|"refund", "label", "terminal_reference", "amount", "method",
//  "installments", "state", "transaction_code", "note", "resolved_by",
//  "resolved_at"}
base::Result<base::Json> today_entry(const journal::Entry& entry, const journal::SaleJournal& journal);
// The same row with the sale given (null: none known), read from no journal:
// also the rows of the open entries read from a set-aside old journal.
base::Json day_row(const journal::Entry& entry, const journal::Entry* sale);

// {"sales": {"count", "amount"}, "refunds": {"count", "amount"}, "net",
//  "methods": [{"key", "sales", "refunds", "net"}] (keys used, in the order
//              credit, credit_installments, debit, voucher, unknown),
//  "awaiting_recording": {"count", "amount"}, "in_doubt": {"count", "amount"}}
// from rows in today_entry's shape; only rows started in [from_ms, to_ms)
// count as the day's sales and refunds.
base::Json day_totals(const base::Json& rows, std::int64_t from_ms, std::int64_t to_ms);

// The spreadsheet files of a report ({"day", "entries", "totals"}).
char csv_separator(core::Language language);
std::string day_rows_csv(const base::Json& report, core::Language language);
std::string day_totals_csv(const base::Json& report, core::Language language);

}  // namespace money
