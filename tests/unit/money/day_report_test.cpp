// The day report: local days (a day of 23 or 25 hours where the clock
// changes), the day's list and totals from a real journal holding fixed
// entries on three days (by method, refunds, net, awaiting and in doubt, a
// day back, today with an earlier day's open entries), and the spreadsheet
// files read back with a CSV reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "money/day_report.hpp"
#include "money/money_desk.hpp"
#include "terminal/terminal_slot.hpp"
#include "terminal/terminal_test_support.hpp"

namespace money {
namespace {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

// The process's time zone for one test.
class ZoneScope {
 public:
  // Saves the previous TZ, or records that it was unset, and sets the new zone. tzset must run
  // after each change so that localtime_r and mktime use the new zone.
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // An empty old_ means TZ was unset before, so it is removed rather than set to an empty value.
  ~ZoneScope() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Unix ms of a local time `days` after today's date.
std::int64_t local_ms(int days, int hour, int minute) {
  // Takes today's local date, adds days to tm_mday and sets the clock time. mktime normalises an
  // out-of-range day, so 31 March plus 1 becomes 1 April. tm_isdst = -1 lets it decide whether
  // daylight time applies.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_mday += days;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// Gives the empty string if day_of finds no day for noon of that date.
std::string day_after_today(int days) {
  const auto day = day_of(local_ms(days, 12, 0));
  return day ? day_text(*day) : std::string();
}

// parse_day accepts only four-digit, two-digit and two-digit parts joined by '-', with no spaces,
// and only real dates. 29 February is allowed in 2024 but not in 2026, and a day before 1970 is
// refused. An accepted text reads back unchanged through day_text.
TEST(DayReport, DaysAreReadStrictlyAndFollowTheLocalClock) {
  ZoneScope zone("America/New_York");
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c : {Case{"2026-03-10", true}, Case{"2024-02-29", true}, Case{"2026-02-29", false},
                        Case{"2026-02-30", false}, Case{"2026-13-01", false}, Case{"2026-00-10", false},
                        Case{"2026-3-10", false}, Case{"2026-03-1a", false}, Case{"1969-12-31", false},
                        Case{"2026/03/10", false}, Case{" 2026-03-10", false}, Case{"", false}}) {
    SCOPED_TRACE(c.text);
    const auto day = parse_day(c.text);
    EXPECT_EQ(day.has_value(), c.valid);
    if (day) {
      EXPECT_EQ(day_text(*day), c.text);
    }
  }
  struct Length {
    const char* day;
    std::int64_t hours;
  };
  // The clocks go forward on 8 March and back on 1 November there.
  for (const Length& l : {Length{"2026-03-08", 23}, Length{"2026-11-01", 25}, Length{"2026-12-31", 24}}) {
    SCOPED_TRACE(l.day);
    const auto day = parse_day(l.day);
    ASSERT_TRUE(day.has_value());
    const auto bounds = day_bounds(*day);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(bounds->second - bounds->first, l.hours * 3'600'000);
    const auto first = day_of(bounds->first), last = day_of(bounds->second - 1), next = day_of(bounds->second);
    ASSERT_TRUE(first && last && next);
    EXPECT_EQ(*first, *day);
    EXPECT_EQ(*last, *day);
    EXPECT_NE(*next, *day);
  }
}

// A journal with entries begun at chosen times, and the desk over it (no
// terminal: the day's list reads the journal only).
class DayOfTheDesk : public ::testing::Test {
 protected:
  // The journal's clock is clock_, so each entry is stamped with the time begin() sets just before
  // it. The desk gets an empty terminal slot.
  void SetUp() override {
    journal_ = journal::SaleJournal::open(dir_.path(), [this] { return clock_.load(); });
    desk_ = std::make_unique<MoneyDesk>(dir_.path(), dir_.path() / "sdk",
                                        std::make_shared<terminal::TerminalSlot>(), journal_, nullptr);
  }

  // A sale begun at `at`, left in `status` (with `code` when approved).
  std::string sale(std::int64_t at, std::int64_t amount, const std::string& method,
                   std::uint32_t installments, Status status, const std::string& code = {}) {
    Entry e;
    e.kind = Kind::Sale;
    // Built from time and amount so each test entry gets its own charge id, for example
    // "ch_<at>_1000".
    e.charge_id = "ch_" + std::to_string(at) + "_" + std::to_string(amount);
    e.amount = amount;
    e.method = method;
    e.installments = installments;
    e.predecessor = "";
    return begin(at, std::move(e), status, code);
  }
  std::string refund(std::int64_t at, const std::string& sale_code, Status status) {
    Entry e;
    e.kind = Kind::Refund;
    // A refund's charge id and its own transaction code, "R-" plus the sale's code, both come from
    // the sale's code.
    e.charge_id = "ch_refund_" + sale_code;
    e.sale_code = sale_code;
    e.predecessor = "";
    return begin(at, std::move(e), status, "R-" + sale_code);
  }
  // Begins the entry at `at`, then sets its status. A transaction_code result is added only when
  // code is non-empty, as for declined and asked entries, which have none. Returns the entry's id,
  // or empty text if begin failed.
  std::string begin(std::int64_t at, Entry e, Status status, const std::string& code) {
    clock_ = at;
    auto begun = journal_->begin(std::move(e));
    EXPECT_TRUE(begun.has_value());
    if (!begun) return {};
    EXPECT_TRUE(journal_->update(begun->id, [&](Entry& x) {
      x.status = status;
      if (!code.empty()) x.result = Json{{"transaction_code", code}};
    }));
    return begun->id;
  }

  terminal_test::TempDir dir_;
  std::atomic<std::int64_t> clock_{0};
  std::shared_ptr<journal::SaleJournal> journal_;
  std::unique_ptr<MoneyDesk> desk_;
};

// Builds the count-and-amount pair the totals use for each group.
Json sum(std::int64_t count, std::int64_t amount) { return Json{{"count", count}, {"amount", amount}}; }

TEST_F(DayOfTheDesk, TotalsByMethodRefundsAndNetForADayAndTheDayBefore) {
  // Two days back, yesterday (the day of the report) and today.
  sale(local_ms(-2, 16, 0), 1000, "credit", 1, Status::Recorded, "OLD");
  // Yesterday's report should hold 8 entries: A, B, C, the declined one, the doubt, two refunds
  // and V. OLD (two days back) and T (today, 00:01) fall outside.
  sale(local_ms(-1, 9, 0), 2000, "credit", 1, Status::Recorded, "A");
  sale(local_ms(-1, 9, 30), 3000, "credit", 3, Status::Recorded, "B");
  sale(local_ms(-1, 10, 0), 1500, "debit", 1, Status::Approved, "C");  // awaiting recording
  sale(local_ms(-1, 11, 0), 800, "voucher", 1, Status::NoSale);         // declined
  const std::string doubt = sale(local_ms(-1, 12, 0), 999, "debit", 1, Status::Asked);
  refund(local_ms(-1, 13, 0), "A", Status::Recorded);
  refund(local_ms(-1, 14, 0), "NOT-KEPT", Status::Recorded);  // its sale is not in the journal
  sale(local_ms(-1, 23, 59), 600, "voucher", 1, Status::Recorded, "V");
  sale(local_ms(0, 0, 1), 700, "credit", 1, Status::Recorded, "T");

  // The list has the entry in doubt first, then newest first: doubt 12:00, V 23:59, NOT-KEPT
  // 14:00, refund of A 13:00, and so on. The refund whose sale is missing shows amount 0.
  const auto day = desk_->today(day_after_today(-1));
  ASSERT_TRUE(day.has_value()) << day.error();
  EXPECT_EQ((*day)["day"], day_after_today(-1));
  const Json& entries = (*day)["entries"];
  ASSERT_EQ(entries.size(), 8u) << entries.dump(1);
  EXPECT_EQ(entries[0]["id"], doubt);  // the doubt on top, then newest first
  EXPECT_EQ(entries[1]["amount"], 600);
  const Json& refund_row = entries[2];
  EXPECT_EQ(refund_row["kind"], "refund");
  EXPECT_EQ(refund_row["amount"], 0);
  EXPECT_EQ(entries[3]["kind"], "refund");
  EXPECT_EQ(entries[3]["amount"], 2000);  // the refunded sale's amount and method
  EXPECT_EQ(entries[3]["method"], "credit");
  EXPECT_EQ(entries[3]["state"], "refunded");

  const Json& totals = (*day)["totals"];
  // Sales count the recorded and approved sales A, B, C and V: 2000 + 3000 + 1500 + 600 = 7100.
  // Declined and asked entries are left out.
  EXPECT_EQ(totals["sales"], sum(4, 2000 + 3000 + 1500 + 600));
  // The two refunds count as 2 but add up to 2000 only, since NOT-KEPT has no amount. The net is
  // 7100 − 2000 = 5100.
  EXPECT_EQ(totals["refunds"], sum(2, 2000));
  EXPECT_EQ(totals["net"], 7100 - 2000);
  EXPECT_EQ(totals["awaiting_recording"], sum(1, 1500));
  EXPECT_EQ(totals["in_doubt"], sum(1, 999));
  // B, credit in 3 installments, goes under its own key. The refund with no known sale goes under
  // "unknown" with amount 0.
  const Json methods = Json::array({
      {{"key", "credit"}, {"sales", sum(1, 2000)}, {"refunds", sum(1, 2000)}, {"net", 0}},
      {{"key", "credit_installments"}, {"sales", sum(1, 3000)}, {"refunds", sum(0, 0)}, {"net", 3000}},
      {{"key", "debit"}, {"sales", sum(1, 1500)}, {"refunds", sum(0, 0)}, {"net", 1500}},
      {{"key", "voucher"}, {"sales", sum(1, 600)}, {"refunds", sum(0, 0)}, {"net", 600}},
      {{"key", "unknown"}, {"sales", sum(0, 0)}, {"refunds", sum(1, 0)}, {"net", 0}},
  });
  EXPECT_EQ(totals["methods"], methods);

  // A day back: that day's sale alone.
  const auto before = desk_->today(day_after_today(-2));
  ASSERT_TRUE(before.has_value()) << before.error();
  ASSERT_EQ((*before)["entries"].size(), 1u);
  EXPECT_EQ((*before)["totals"]["sales"], sum(1, 1000));
  EXPECT_EQ((*before)["totals"]["net"], 1000);
  EXPECT_EQ((*before)["totals"]["in_doubt"], sum(0, 0));

  // Today: its own sale, and yesterday's open entries to settle (not
  // counted as today's money).
  const auto today = desk_->today();
  ASSERT_TRUE(today.has_value()) << today.error();
  EXPECT_EQ((*today)["day"], day_after_today(0));
  ASSERT_EQ((*today)["entries"].size(), 3u) << (*today)["entries"].dump(1);
  EXPECT_EQ((*today)["entries"][0]["id"], doubt);
  EXPECT_EQ((*today)["totals"]["sales"], sum(1, 700));
  EXPECT_EQ((*today)["totals"]["awaiting_recording"], sum(1, 1500));
  EXPECT_EQ((*today)["totals"]["in_doubt"], sum(1, 999));
  EXPECT_EQ((*today)["earliest_day"], day_text(*day_of(journal::now_ms() - journal::kClosedKeptForMs)));

  // A day with nothing in it.
  const auto empty = desk_->today(day_after_today(-30));
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE((*empty)["entries"].empty());
  EXPECT_EQ((*empty)["totals"]["net"], 0);
  EXPECT_FALSE(desk_->today("2026-02-30").has_value());
}

// RFC 4180 as a spreadsheet program reads it: fields split by `sep`,
// quoted fields with doubled quotes and line breaks, lines ended by CR LF.
std::vector<std::vector<std::string>> read_csv(const std::string& text, char sep) {
  // rows starts with one empty row. Each CR LF closes it and opens the next, so the extra row left
  // at the end is popped. A quote opens a quoted field only at the start of a field, "" inside
  // quotes gives one quote, and a bare LF inside quotes stays in the field.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == sep) {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  // A file that did not end with CR LF would leave its last field unflushed in field.
  EXPECT_TRUE(field.empty() && rows.back().empty()) << "the file ends with a line end";
  rows.pop_back();
  return rows;
}

TEST(DayReportFiles, TheSpreadsheetFilesReadBackInBothLocales) {
  // at is 09:05 local on 2026-03-10: (9·60 + 5)·60,000 = 32,700,000 ms after the day starts.
  ZoneScope zone("America/Sao_Paulo");
  const auto day = parse_day("2026-03-10");
  ASSERT_TRUE(day.has_value());
  const std::int64_t at = day_bounds(*day)->first + (9 * 60 + 5) * 60'000LL;
  // Holds both separators, a quote and a line break, so it needs quoting in either locale.
  const std::string awkward = "Café; \"grande\", 2\nlinhas";
  const Json rows = Json::array({
      {{"id", "e1"}, {"started_at", at}, {"charge_id", "ch_1"}, {"kind", "sale"}, {"label", awkward},
       {"terminal_reference", "CAFÉ-01"}, {"amount", 123456}, {"method", "credit"}, {"installments", 3},
       {"state", "recorded"}, {"transaction_code", "TC1"}, {"note", ""}, {"resolved_by", ""}},
      {{"id", "e2"}, {"started_at", at + 60'000}, {"charge_id", "=HYPERLINK(\"x\")"}, {"kind", "refund"},
       {"label", "+55 11"}, {"terminal_reference", ""}, {"amount", 5}, {"method", "debit"},
       {"installments", 1}, {"state", "refunded"}, {"transaction_code", "R1"}, {"note", "-"},
       {"resolved_by", "@ana"}},
  });
  // The totals are computed by day_totals from the same rows, within that day's bounds.
  const Json report{{"day", "2026-03-10"}, {"entries", rows},
                    {"totals", day_totals(rows, day_bounds(*day)->first, day_bounds(*day)->second)}};
  struct Locale {
    core::Language language;
    char sep;
    const char* amount;
    const char* small;
    const char* first_head;
    const char* refund;
    const char* net_item;
    const char* net;
  };
  // Amounts are in hundredths. 123456 prints as 1234,56 or 1234.56, and 5 prints as 0,05 or 0.05.
  // The net of 123456 − 5 = 123451 prints as 1234,51 or 1234.51. Portuguese splits fields with
  // ';', English with ','.
  for (const Locale& l :
       {Locale{core::Language::Portuguese, ';', "1234,56", "0,05", "Data e hora", "Estorno",
               "Saldo do dia", "1234,51"},
        Locale{core::Language::English, ',', "1234.56", "0.05", "Date and time", "Refund", "Net",
               "1234.51"}}) {
    SCOPED_TRACE(l.first_head);
    const std::string text = day_rows_csv(report, l.language);
    // The file starts with the three-byte byte-order mark, which substr(3) drops before reading.
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 with a byte-order mark";
    const auto csv = read_csv(text.substr(3), l.sep);
    // The file holds a header and the two rows, each with 12 columns. Times are local, the label
    // is read back whole, and the kind is translated.
    ASSERT_EQ(csv.size(), 3u);
    ASSERT_EQ(csv[0].size(), 12u);
    EXPECT_EQ(csv[0][0], l.first_head);
    for (const auto& row : csv) EXPECT_EQ(row.size(), csv[0].size());
    EXPECT_EQ(csv[1][0], "2026-03-10 09:05");
    EXPECT_EQ(csv[1][2], awkward);
    EXPECT_EQ(csv[1][4], "CAFÉ-01");
    EXPECT_EQ(csv[1][6], "3");
    EXPECT_EQ(csv[1][7], l.amount);
    EXPECT_EQ(csv[2][1], l.refund);
    EXPECT_EQ(csv[2][7], l.small);
    // Text a spreadsheet would take for a formula stays text.
    EXPECT_EQ(csv[2][3], "'=HYPERLINK(\"x\")");
    EXPECT_EQ(csv[2][2], "'+55 11");
    EXPECT_EQ(csv[2][10], "'-");
    EXPECT_EQ(csv[2][11], "'@ana");

    // Every row of the totals file has 4 columns. Row 1 is the day's sales line, whose label in
    // column 1 is not pinned; row 2 is the refund, 1 of 0.05; row 3 is the net.
    const std::string totals_text = day_totals_csv(report, l.language);
    ASSERT_EQ(totals_text.rfind("\xEF\xBB\xBF", 0), 0u);
    const auto totals = read_csv(totals_text.substr(3), l.sep);
    ASSERT_GE(totals.size(), 4u);
    for (const auto& row : totals) EXPECT_EQ(row.size(), 4u);
    EXPECT_EQ(totals[1], (std::vector<std::string>{"2026-03-10", totals[1][1], "1", l.amount}));
    EXPECT_EQ(totals[2][2], "1");
    EXPECT_EQ(totals[2][3], l.small);
    EXPECT_EQ(totals[3][1], l.net_item);
    EXPECT_EQ(totals[3][3], l.net);
  }
}

}  // namespace
}  // namespace money
