/*
 * Converts between local calendar days, their "YYYY-MM-DD" text and unix-millisecond bounds, sums
 * a day's payment rows into totals by state and method, and writes rows and totals as CSV for
 * spreadsheets. Days go through mktime and platform::local_time, so every result follows the
 * process's local time zone. day_totals builds the object that day_totals_csv reads under
 * "totals", with the same sales, refunds, net, methods, awaiting_recording and in_doubt keys;
 * day_rows_csv reads an "entries" array of rows shaped like those day_totals sums.
 */
#include "money/day_report.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "money/day_texts.hpp"
#include "platform/local_time.hpp"

namespace money {

using base::Json;

namespace {

constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;
constexpr std::int64_t kMsPerSecond = 1000;

// Empty text is rejected, so "" never passes as a number.
bool digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// Expects text already checked by digits; the parts it gets are at most four characters, so the
// int cannot overflow.
int number(std::string_view text) {
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

// The local midnight that begins `day` (the first moment of it where the
// clock skips midnight), in unix seconds.
std::optional<std::time_t> midnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  // tm_isdst of -1 lets mktime pick summer or standard time itself; it also normalises
  // out-of-range fields, which day_bounds relies on.
  const std::time_t start = std::mktime(&tm);
  if (start == static_cast<std::time_t>(-1)) return std::nullopt;
  return start;
}

}  // namespace

std::optional<LocalDay> parse_day(std::string_view text) {
  // Only the exact ten-character form is accepted, so "2024-1-05"-style shortened parts fail here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
  const LocalDay day{number(y), number(m), number(d)};
  if (day.year < kFirstYear || day.year > kLastYear || day.month < 1 || day.month > 12 ||
      day.day < 1 || day.day > 31)
    return std::nullopt;
  // A date that does not exist (30 February) comes back as another.
  const auto start = midnight(day.year, day.month, day.day);
  if (!start) return std::nullopt;
  // The round trip catches dates mktime silently moved: 30 February normalises to 2 March in a
  // common year, which differs from the parsed day.
  const auto back = day_of(static_cast<std::int64_t>(*start) * kMsPerSecond);
  if (!back || !(*back == day)) return std::nullopt;
  return day;
}

std::string day_text(const LocalDay& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

std::optional<LocalDay> day_of(std::int64_t ms) {
  std::tm tm{};
  // Floor division for negative times: -1 ms gives (-1 - 1000 + 1) / 1000 = -1 s, the second
  // before the epoch, where plain division would give 0.
  const auto seconds = static_cast<std::time_t>(ms >= 0 ? ms / kMsPerSecond
                                                        : (ms - kMsPerSecond + 1) / kMsPerSecond);
  if (!platform::local_time(seconds, tm)) return std::nullopt;
  return LocalDay{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// The bounds are half-open, [from, to), and across a clock change the span is 23 or 25 hours
// rather than 24; a failed or non-increasing pair gives nothing.
std::optional<std::pair<std::int64_t, std::int64_t>> day_bounds(const LocalDay& day) {
  const auto from = midnight(day.year, day.month, day.day);
  // mktime carries the 32nd into the next month.
  const auto to = midnight(day.year, day.month, day.day + 1);
  if (!from || !to || *to <= *from) return std::nullopt;
  return std::pair{static_cast<std::int64_t>(*from) * kMsPerSecond,
                   static_cast<std::int64_t>(*to) * kMsPerSecond};
}

std::string local_minute_text(std::int64_t ms) {
  // Zero or negative times, such as a missing started_at read as 0 by int_of, give an empty cell.
  if (ms <= 0) return {};
  std::tm tm{};
  if (!platform::local_time(static_cast<std::time_t>(ms / kMsPerSecond), tm)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
  return text;
}

// --- totals -------------------------------------------------------------------

namespace {

// Fixed output order of the method breakdown, independent of the map's alphabetical order.
constexpr std::array<const char*, 5> kMethodOrder{"credit", "credit_installments", "debit",
                                                  "voucher", "unknown"};

std::string text_of(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only integer JSON numbers count; a missing key, a string or a fractional number reads as 0.
std::int64_t int_of(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string method_key(const Json& row) {
  const std::string method = text_of(row, "method");
  // Credit with more than one installment is reported apart; a missing installments field reads as
  // 0 and stays plain credit.
  if (method == "credit") return int_of(row, "installments") > 1 ? "credit_installments" : "credit";
  if (method == "debit" || method == "voucher") return method;
  return "unknown";
}

// A count of rows and their amount in minor units.
struct Sum {
  std::int64_t count = 0;
  std::int64_t amount = 0;
  void add(std::int64_t a) {
    ++count;
    amount += a;
  }
  Json json() const { return Json{{"count", count}, {"amount", amount}}; }
};

struct MethodSums {
  Sum sales, refunds;
};

}  // namespace

// awaiting_recording and in_doubt are summed over every row, whatever its time, while sales and
// refunds only count rows started within [from_ms, to_ms). A sale counts when recorded or
// awaiting_recording, a refund when refunded or awaiting_recording. Example: a recorded credit
// sale of 1000 and a refunded credit refund of 300 give sales 1/1000, refunds 1/300, net 700, and
// a credit entry with net 700.
Json day_totals(const Json& rows, std::int64_t from_ms, std::int64_t to_ms) {
  Sum sales, refunds, awaiting, doubt;
  std::map<std::string, MethodSums> by_method;
  if (rows.is_array()) {
    for (const Json& row : rows) {
      if (!row.is_object()) continue;
      const std::string state = text_of(row, "state");
      const std::int64_t amount = int_of(row, "amount");
      if (state == "awaiting_recording") awaiting.add(amount);
      if (state == "in_doubt") doubt.add(amount);
      const std::int64_t started = int_of(row, "started_at");
      if (started < from_ms || started >= to_ms) continue;
      const bool refund = text_of(row, "kind") == "refund";
      const bool moved = refund ? state == "refunded" || state == "awaiting_recording"
                                : state == "recorded" || state == "awaiting_recording";
      if (!moved) continue;
      MethodSums& method = by_method[method_key(row)];
      (refund ? refunds : sales).add(amount);
      (refund ? method.refunds : method.sales).add(amount);
    }
  }
  Json methods = Json::array();
  // A method appears only when at least one counted row used it.
  for (const char* key : kMethodOrder) {
    const auto it = by_method.find(key);
    if (it == by_method.end()) continue;
    methods.push_back(Json{{"key", key},
                           {"sales", it->second.sales.json()},
                           {"refunds", it->second.refunds.json()},
                           {"net", it->second.sales.amount - it->second.refunds.amount}});
  }
  return Json{{"sales", sales.json()},
              {"refunds", refunds.json()},
              {"net", sales.amount - refunds.amount},
              {"methods", methods},
              {"awaiting_recording", awaiting.json()},
              {"in_doubt", doubt.json()}};
}

// --- spreadsheet files ----------------------------------------------------------

namespace {

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kLineEnd = "\r\n";

using day_texts::pick;

// A text cell: guarded against being read as a formula, quoted when needed.
std::string text_cell(const std::string& value, char separator) {
  std::string text = value;
  // Cells starting with = + - @ tab or CR get a leading apostrophe so spreadsheets keep them as
  // text: "-5" becomes "'-5". Amounts are written by amount_cell instead, so negative totals stay
  // numbers.
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r'))
    text.insert(text.begin(), '\'');
  // Quoting happens only when the cell holds the separator, a quote, CR or LF; inner quotes are
  // doubled, so a"b;c with ";" becomes "a""b;c".
  if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Minor units as a plain number with the locale's decimal mark: "-1234,50".
std::string amount_cell(std::int64_t minor, core::Language language) {
  const bool negative = minor < 0;
  // The magnitude is taken as -(minor + 1) + 1 in unsigned form, so the most negative int64 does
  // not overflow on negation.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(minor + 1)) + 1 : static_cast<std::uint64_t>(minor);
  char text[48];
  // Two decimal places always: -123450 gives "-1234,50" in Portuguese, 5 gives "0.05" in English.
  std::snprintf(text, sizeof text, "%s%llu%c%02llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100),
                language == core::Language::Portuguese ? ',' : '.',
                static_cast<unsigned long long>(magnitude % 100));
  return text;
}

// Rows end in CRLF; cells are joined as given, so callers must already have quoted them.
std::string line(const std::vector<std::string>& cells, char separator) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += separator;
    out += cells[i];
  }
  return out + kLineEnd;
}

const core::Text* method_text(const std::string& key) {
  if (key == "credit") return &day_texts::kCredit;
  if (key == "credit_installments") return &day_texts::kCreditInstallments;
  if (key == "debit") return &day_texts::kDebit;
  if (key == "voucher") return &day_texts::kVoucher;
  return nullptr;
}

const core::Text* state_text(const std::string& state) {
  if (state == "recorded") return &day_texts::kRecorded;
  if (state == "awaiting_recording") return &day_texts::kAwaitingRecording;
  if (state == "in_doubt") return &day_texts::kInDoubt;
  if (state == "no_sale") return &day_texts::kNoSale;
  if (state == "refunded") return &day_texts::kRefunded;
  return nullptr;
}

}  // namespace

// Portuguese uses "," as the decimal mark in amount_cell, so its cells are separated by ";".
char csv_separator(core::Language language) {
  return language == core::Language::Portuguese ? ';' : ',';
}

std::string day_rows_csv(const Json& report, core::Language language) {
  const char sep = csv_separator(language);
  // Each file starts with the UTF-8 byte order mark and a header line, even when there are no
  // rows.
  std::string out = kByteOrderMark;
  std::vector<std::string> heads;
  for (const core::Text& head : day_texts::kRowHeads) heads.push_back(text_cell(pick(head, language), sep));
  out += line(heads, sep);
  const auto entries = report.find("entries");
  // Without an "entries" array only the header line is written.
  if (entries == report.end() || !entries->is_array()) return out;
  for (const Json& row : *entries) {
    if (!row.is_object()) continue;
    const bool refund = text_of(row, "kind") == "refund";
    const std::string method = text_of(row, "method");
    const core::Text* method_name = method_text(method);
    const core::Text* state = state_text(text_of(row, "state"));
    const std::int64_t installments = int_of(row, "installments");
    const std::int64_t amount = int_of(row, "amount");
    out += line({text_cell(local_minute_text(int_of(row, "started_at")), sep),
                 text_cell(pick(refund ? day_texts::kRefund : day_texts::kSale, language), sep),
                 text_cell(text_of(row, "label"), sep),
                 text_cell(text_of(row, "charge_id"), sep),
                 text_cell(text_of(row, "terminal_reference"), sep),
                 method_name ? text_cell(pick(*method_name, language), sep) : std::string(),
                 method_name ? std::to_string(installments > 0 ? installments : 1) : std::string(),
                 amount > 0 ? amount_cell(amount, language) : std::string(),
                 state ? text_cell(pick(*state, language), sep) : text_cell(text_of(row, "state"), sep),
                 text_cell(text_of(row, "transaction_code"), sep),
                 text_cell(text_of(row, "note"), sep),
                 text_cell(text_of(row, "resolved_by"), sep)},
                sep);
  }
  return out;
}

std::string day_totals_csv(const Json& report, core::Language language) {
  const char sep = csv_separator(language);
  std::string out = kByteOrderMark;
  std::vector<std::string> heads;
  for (const core::Text& head : day_texts::kTotalHeads) heads.push_back(text_cell(pick(head, language), sep));
  out += line(heads, sep);
  // The day cell is repeated at the start of every totals line.
  const std::string day = text_cell(text_of(report, "day"), sep);
  const auto totals_at = report.find("totals");
  const Json totals = totals_at != report.end() && totals_at->is_object() ? *totals_at : Json::object();
  auto sum_line = [&](const std::string& item, const Json& sum) {
    // A missing or malformed sum is written as count 0 and amount 0.
    const Json s = sum.is_object() ? sum : Json::object();
    out += line({day, text_cell(item, sep), std::to_string(int_of(s, "count")),
                 amount_cell(int_of(s, "amount"), language)},
                sep);
  };
  auto net_line = [&](const std::string& item, std::int64_t net) {
    out += line({day, text_cell(item, sep), std::string(), amount_cell(net, language)}, sep);
  };
  // A missing part yields an empty object, which makes its sum lines zero and skips the methods
  // loop because it is not an array.
  const auto part = [&](const char* key) {
    const auto it = totals.find(key);
    return it != totals.end() ? *it : Json::object();
  };
  sum_line(pick(day_texts::kSales, language), part("sales"));
  sum_line(pick(day_texts::kRefunds, language), part("refunds"));
  net_line(pick(day_texts::kNet, language), int_of(totals, "net"));
  const Json methods = part("methods");
  if (methods.is_array()) {
    for (const Json& m : methods) {
      if (!m.is_object()) continue;
      const core::Text* name = method_text(text_of(m, "key"));
      // Unknown method keys are labelled with the unknown-method text; the label is prefixed to
      // the sales, refunds and net suffixes.
      const std::string label = pick(name ? *name : day_texts::kUnknownMethod, language);
      sum_line(label + pick(day_texts::kMethodSales, language), m.value("sales", Json::object()));
      sum_line(label + pick(day_texts::kMethodRefunds, language), m.value("refunds", Json::object()));
      net_line(label + pick(day_texts::kMethodNet, language), int_of(m, "net"));
    }
  }
  // The awaiting and in-doubt lines always come last, after any per-method lines.
  sum_line(pick(day_texts::kAwaitingTotal, language), part("awaiting_recording"));
  sum_line(pick(day_texts::kInDoubtTotal, language), part("in_doubt"));
  return out;
}

}  // namespace money
