// The rules that read the terminal's last-sale record against the journal:
// whether an attempt whose answer went missing made a sale (or a refund).
#include "journal/reconcile.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace journal {
namespace {

constexpr std::int64_t kMinute = 60'000;

// The terminal writes its local date and time; so does this helper.
LastSale sale_at(const std::string& code, const std::string& reference, std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%d/%m/%Y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return {code, reference, date, time};
}

// The attempt in question started at this moment (a whole second, as the
// terminal's clock shows only seconds).
const std::int64_t kStart = *terminal_time_ms("15/06/2024", "12:00:00");

Entry attempt(const std::string& reference = "PEDIDO-0042-XYZ") {
  Entry e;
  e.id = "attempt";
  e.kind = Kind::Sale;
  e.charge_id = "ch_this";
  e.user_reference = reference;
  e.started_at = kStart;
  return e;
}

// Another charge's sale, approved (or recorded) at `answered_at` with `code`.
Entry known_sale(const std::string& code, Status status, std::int64_t answered_at) {
  Entry e;
  e.id = "known-" + code;
  e.kind = Kind::Sale;
  e.charge_id = "ch_other";
  e.user_reference = "OTHER";
  e.status = status;
  e.started_at = answered_at - kMinute;
  e.answered_at = answered_at;
  e.result = {{"transaction_code", code}};
  return e;
}

Entry refund_of(const std::string& sale_code, Status status, std::int64_t started_at) {
  Entry e;
  e.id = "refund-" + sale_code;
  e.kind = Kind::Refund;
  e.charge_id = "ch_other";
  e.sale_code = sale_code;
  e.status = status;
  e.started_at = started_at;
  e.answered_at = started_at + 1000;
  return e;
}

const char* name(SaleVerdict v) {
  switch (v) {
    case SaleVerdict::ThisSale: return "ThisSale";
    case SaleVerdict::NoSale: return "NoSale";
    case SaleVerdict::Undecided: return "Undecided";
  }
  return "?";
}

const char* name(RefundVerdict v) {
  switch (v) {
    case RefundVerdict::Refunded: return "Refunded";
    case RefundVerdict::NotRefunded: return "NotRefunded";
    case RefundVerdict::Undecided: return "Undecided";
  }
  return "?";
}

TEST(SaleVerdict, Table) {
  struct Case {
    const char* what;
    std::optional<LastSale> last;
    std::vector<Entry> others;  // the rest of the journal
    SaleVerdict expected;
    std::string reference = "PEDIDO-0042-XYZ";  // the attempt's, as the page gave it
  };
  const std::int64_t soon = kStart + 30'000;
  const Case cases[] = {
      {"no last sale", std::nullopt, {}, SaleVerdict::NoSale},
      {"a record without a code", LastSale{"", "PEDIDO-004", "15/06/2024", "12:00:30"}, {},
       SaleVerdict::NoSale},
      // The SDK got the first 10 bytes of the reference and answers those.
      {"reference cut to 10 bytes, after the start", sale_at("T1", "PEDIDO-004", soon), {},
       SaleVerdict::ThisSale},
      {"the whole reference is not what the terminal holds",
       sale_at("T1", "PEDIDO-0042-XYZ", soon), {}, SaleVerdict::Undecided},
      {"white space around the cut reference is stripped", sale_at("T1", "AB-1", soon), {},
       SaleVerdict::ThisSale, "  AB-1     X"},
      {"same reference, terminal clock 9 minutes behind",
       sale_at("T1", "PEDIDO-004", kStart - 9 * kMinute), {}, SaleVerdict::ThisSale},
      {"same reference at the very edge of the allowance",
       sale_at("T1", "PEDIDO-004", kStart - kClockAllowanceMs), {}, SaleVerdict::ThisSale},
      // An older sale of the same reference (a charge paid before, another
      // day): proven not to be this attempt's.
      {"same reference, a second beyond the allowance",
       sale_at("T1", "PEDIDO-004", kStart - kClockAllowanceMs - 1000), {}, SaleVerdict::NoSale},
      {"same reference, the day before", sale_at("T1", "PEDIDO-004", kStart - 24 * 60 * kMinute),
       {}, SaleVerdict::NoSale},
      {"same reference, a date in another shape cannot rule it out",
       LastSale{"T1", "PEDIDO-004", "2024-06-15", "12:00:30"}, {}, SaleVerdict::ThisSale},
      {"same reference, a time in another shape", LastSale{"T1", "PEDIDO-004", "15/06/2024", "12h00"},
       {}, SaleVerdict::ThisSale},
      {"another reference, a date in another shape",
       LastSale{"T1", "OUTRO", "15/06/24", "12:00:30"}, {}, SaleVerdict::Undecided},
      {"a newer sale of another charge (unknown code)", sale_at("T1", "OUTRO", soon), {},
       SaleVerdict::Undecided},
      {"an older sale of another reference", sale_at("T1", "OUTRO", kStart - 60 * kMinute), {},
       SaleVerdict::NoSale},
      // A code the journal already gave to a charge is never this attempt's,
      // even with the same reference and a recent date.
      {"known code, recorded after the start",
       sale_at("T1", "PEDIDO-004", soon), {known_sale("T1", Status::Recorded, soon)},
       SaleVerdict::Undecided},
      {"known code, awaiting recording after the start",
       sale_at("T1", "PEDIDO-004", soon), {known_sale("T1", Status::Approved, soon)},
       SaleVerdict::Undecided},
      {"known code, refunded", sale_at("T1", "PEDIDO-004", soon),
       {refund_of("T1", Status::Recorded, soon)}, SaleVerdict::Undecided},
      // The last sale is a journaled sale approved before the attempt
      // started: nothing came after it, so the attempt made no sale.
      {"journaled sale approved before the attempt", sale_at("T1", "PEDIDO-004", kStart - kMinute),
       {known_sale("T1", Status::Recorded, kStart - kMinute)}, SaleVerdict::NoSale},
      {"journaled sale awaiting recording, approved before the attempt",
       sale_at("T1", "OUTRO", soon), {known_sale("T1", Status::Approved, kStart - 1)},
       SaleVerdict::NoSale},
      // Entries that gave no code to a charge do not own one.
      {"a code seen only on a declined entry is not known",
       sale_at("T1", "PEDIDO-004", soon), {known_sale("T1", Status::NoSale, kStart - kMinute)},
       SaleVerdict::ThisSale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> journal = c.others;
    const Entry self = attempt(c.reference);
    journal.push_back(self);
    const SaleVerdict got = sale_verdict(self, c.last, journal);
    EXPECT_EQ(name(got), std::string(name(c.expected)));
  }
}

TEST(RefundVerdict, Table) {
  Entry self;
  self.id = "refund-attempt";
  self.kind = Kind::Refund;
  self.charge_id = "ch_this";
  self.sale_code = "SALE-1";
  self.started_at = kStart;

  struct Case {
    const char* what;
    std::optional<LastSale> last;
    std::vector<Entry> others;
    RefundVerdict expected;
  };
  const std::int64_t soon = kStart + 30'000;
  const Case cases[] = {
      // The terminal refunds only its last sale, and forgets it once refunded.
      {"no last sale", std::nullopt, {}, RefundVerdict::Refunded},
      {"a record without a code", LastSale{"", "", "", ""}, {}, RefundVerdict::Refunded},
      {"the same sale is still last", sale_at("SALE-1", "PEDIDO-004", kStart - kMinute), {},
       RefundVerdict::NotRefunded},
      {"a newer sale of another charge", sale_at("T2", "OUTRO", soon), {},
       RefundVerdict::Undecided},
      {"another sale older than the attempt", sale_at("T2", "OUTRO", kStart - 60 * kMinute), {},
       RefundVerdict::Refunded},
      {"another sale in an unreadable shape", LastSale{"T2", "OUTRO", "?", "?"}, {},
       RefundVerdict::Undecided},
      {"a journaled sale approved before the attempt",
       sale_at("T2", "OUTRO", soon), {known_sale("T2", Status::Recorded, kStart - kMinute)},
       RefundVerdict::Refunded},
      {"a journaled sale approved after the attempt",
       sale_at("T2", "OUTRO", soon), {known_sale("T2", Status::Approved, soon)},
       RefundVerdict::Undecided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> journal = c.others;
    journal.push_back(self);
    EXPECT_EQ(name(refund_verdict(self, c.last, journal)), std::string(name(c.expected)));
  }
}

TEST(TerminalTime, ReadsLocalDateAndTime) {
  // Now, as the terminal would print it, read back to the same second.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  const LastSale printed = sale_at("", "", now);
  EXPECT_EQ(terminal_time_ms(printed.date, printed.time), now);

  EXPECT_EQ(*terminal_time_ms("15/06/2024", "12:00:01") - kStart, 1000);
  EXPECT_EQ(*terminal_time_ms("16/06/2024", "12:00:00") - kStart, 24 * 60 * kMinute);
  EXPECT_EQ(*terminal_time_ms("01/01/2024", "00:00:00") % 1000, 0);

  const std::pair<const char*, const char*> refused[] = {
      {"", ""},
      {"15/06/2024", ""},
      {"", "12:00:00"},
      {"2024-06-15", "12:00:00"},
      {"15-06-2024", "12:00:00"},
      {"15/06/24", "12:00:00"},
      {"5/6/2024", "12:00:00"},
      {"15/06/2024 ", "12:00:00"},
      {"15/06/2024", "12:00"},
      {"15/06/2024", "12.00.00"},
      {"15/06/2024", "12:00:00Z"},
      {"aa/06/2024", "12:00:00"},
      {"15/06/2024", "1a:00:00"},
      {"+5/06/2024", "12:00:00"},
      {"00/06/2024", "12:00:00"},
      {"32/06/2024", "12:00:00"},
      {"15/00/2024", "12:00:00"},
      {"15/13/2024", "12:00:00"},
      {"15/06/2024", "24:00:00"},
      {"15/06/2024", "12:60:00"},
      {"15/06/2024", "12:00:61"},
  };
  for (const auto& [date, time] : refused)
    EXPECT_EQ(terminal_time_ms(date, time), std::nullopt) << date << " " << time;
}

}  // namespace
}  // namespace journal
