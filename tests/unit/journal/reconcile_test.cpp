// The rules that read the terminal's last approved record against the
// journal: whether an attempt whose answer went missing made a sale (or a
// refund), by transaction codes and references only.
#include "journal/reconcile.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace journal {
namespace {

constexpr std::int64_t kStart = 1'718'452'800'000;  // the attempt's start, unix ms
// The terminal connection the attempt ran on; the record is read on it
// unless a row says otherwise (a reconnection, a restart of the terminal).
constexpr const char* kConnection = "conn-attempt";
constexpr const char* kOtherConnection = "conn-after-restart";

// The terminal's record; its date and time are far off on purpose: they
// never decide.
LastSale record(const std::string& code, const std::string& reference) {
  return {code, reference, "01/01/2000", "00:00:00"};
}

Entry attempt(std::optional<std::string> predecessor,
              const std::string& reference = "PEDIDO-0042-XYZ") {
  Entry e;
  e.id = "attempt";
  e.kind = Kind::Sale;
  e.charge_id = "ch_this";
  e.user_reference = reference;
  e.started_at = kStart;
  e.predecessor = std::move(predecessor);
  e.terminal_connection = kConnection;
  return e;
}

// Another charge's sale with `code`, in `status`.
Entry known_sale(const std::string& code, Status status,
                 std::optional<std::string> predecessor = std::nullopt) {
  Entry e;
  e.id = "known-" + code;
  e.kind = Kind::Sale;
  e.charge_id = "ch_other";
  e.user_reference = "OTHER";
  e.status = status;
  e.result = {{"transaction_code", code}};
  e.predecessor = std::move(predecessor);
  return e;
}

Entry refund_of(const std::string& sale_code, Status status) {
  Entry e;
  e.id = "refund-" + sale_code;
  e.kind = Kind::Refund;
  e.charge_id = "ch_other";
  e.sale_code = sale_code;
  e.status = status;
  e.predecessor = sale_code;
  return e;
}

// An attempt of another charge, still in doubt, that kept `predecessor`.
Entry other_attempt(const std::string& predecessor) {
  Entry e = known_sale("", Status::Asked, predecessor);
  e.id = "later";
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
  const std::optional<std::string> old;  // an entry written before predecessors were kept
  struct Case {
    const char* what;
    std::optional<std::string> predecessor;
    std::optional<LastSale> last;
    std::vector<Entry> before;  // journal entries before the attempt
    std::vector<Entry> after;   // and after it
    SaleVerdict expected;
    std::string reference = "PEDIDO-0042-XYZ";  // the attempt's, as the page gave it
    std::string read_on = kConnection;           // the record's connection
    std::string ran_on = kConnection;            // the attempt's ("" unknown)
  };
  const std::string ref = "PEDIDO-0042-XYZ";
  const Case cases[] = {
      // The record the terminal had before it was asked is still its last.
      {"predecessor none, no record", "", std::nullopt, {}, {}, SaleVerdict::NoSale},
      {"predecessor none, a record without a code", "", record("", ""), {}, {},
       SaleVerdict::NoSale},
      {"same code as the predecessor", "P1", record("P1", "OUTRO"), {}, {}, SaleVerdict::NoSale},
      // No record proves nothing once the terminal may have forgotten: only
      // on the attempt's own connection.
      {"predecessor none, no record read on another connection", "", std::nullopt, {}, {},
       SaleVerdict::Undecided, ref, kOtherConnection},
      {"predecessor none, a record without a code on another connection", "", record("", ""),
       {}, {}, SaleVerdict::Undecided, ref, kOtherConnection},
      {"predecessor none, no record, the attempt's connection unknown", "", std::nullopt, {}, {},
       SaleVerdict::Undecided, ref, kConnection, ""},
      {"predecessor none, no record, the record's connection unknown", "", std::nullopt, {}, {},
       SaleVerdict::Undecided, ref, "", ""},
      {"a kept code as the predecessor proves no sale on any connection", "P1",
       record("P1", "OUTRO"), {}, {}, SaleVerdict::NoSale, ref, kOtherConnection},
      {"this sale's record proves it on any connection", "", record("T1", "PEDIDO-004"), {}, {},
       SaleVerdict::ThisSale, ref, kOtherConnection},
      {"same code as the predecessor, even with this reference", "P1",
       record("P1", "PEDIDO-004"), {known_sale("P1", Status::Recorded)}, {}, SaleVerdict::NoSale},
      // A new code with this reference, owned by no other entry.
      {"new code, reference cut to 10 bytes", "P1", record("T1", "PEDIDO-004"), {}, {},
       SaleVerdict::ThisSale},
      {"new code after no record", "", record("T1", "PEDIDO-004"), {}, {}, SaleVerdict::ThisSale},
      {"white space around the cut reference is stripped", "P1", record("T1", "AB-1"), {}, {},
       SaleVerdict::ThisSale, "  AB-1     X"},
      {"new code, the whole reference is not what the terminal holds", "P1",
       record("T1", "PEDIDO-0042-XYZ"), {}, {}, SaleVerdict::Undecided},
      {"new code of another reference (a keypad sale, another charge)", "P1",
       record("T1", "OUTRO"), {}, {}, SaleVerdict::Undecided},
      {"the predecessor went away", "P1", std::nullopt, {}, {}, SaleVerdict::Undecided},
      // The terminal echoes the single-byte form the SDK got, read back as
      // Latin-1: a non-ASCII reference proves its sale like any other.
      {"single-byte reference with an accent", "P1", record("T1", "CAFÉ-01"), {}, {},
       SaleVerdict::ThisSale, "CAFÉ-01"},
      {"single-byte reference cut at 10 bytes, not 10 UTF-8 bytes", "P1",
       record("T1", "AÇÚCAR-DOC"), {}, {}, SaleVerdict::ThisSale, "AÇÚCAR-DOCE-12"},
      {"a character no single byte holds goes as '?'", "P1", record("T1", "PEDIDO-?1"), {}, {},
       SaleVerdict::ThisSale, "PEDIDO-€1"},
      {"the UTF-8 bytes read as Latin-1 are not the reference", "P1",
       record("T1", "CAFÃ\xC2\x89" "-01"), {}, {}, SaleVerdict::Undecided, "CAFÉ-01"},
      // A code another entry owns is never this attempt's.
      {"new code recorded for another charge", "P1", record("T1", "PEDIDO-004"),
       {known_sale("T1", Status::Recorded)}, {}, SaleVerdict::Undecided},
      {"new code awaiting recording for another charge", "P1", record("T1", "PEDIDO-004"),
       {}, {known_sale("T1", Status::Approved)}, SaleVerdict::Undecided},
      {"new code refunded for another charge", "P1", record("T1", "PEDIDO-004"),
       {refund_of("T1", Status::Recorded)}, {}, SaleVerdict::Undecided},
      {"a code seen only on a declined entry is not owned", "P1", record("T1", "PEDIDO-004"),
       {known_sale("T1", Status::NoSale)}, {}, SaleVerdict::ThisSale},
      {"a code an earlier entry kept as its predecessor is older", "P1",
       record("P0", "PEDIDO-004"), {other_attempt("P0")}, {}, SaleVerdict::Undecided},
      // A later attempt began on another record: what is last now is newer
      // than that attempt's start and hides this one's.
      {"a later attempt kept another predecessor", "P1", record("T2", "PEDIDO-004"), {},
       {other_attempt("T1")}, SaleVerdict::Undecided},
      {"a later attempt kept another predecessor, same code as ours", "P1",
       record("P1", "OUTRO"), {}, {other_attempt("T1")}, SaleVerdict::Undecided},
      {"a later attempt began on this very record", "P1", record("T1", "PEDIDO-004"), {},
       {other_attempt("T1")}, SaleVerdict::ThisSale},
      {"a later attempt began on our predecessor", "P1", record("P1", "OUTRO"), {},
       {other_attempt("P1")}, SaleVerdict::NoSale},
      // Entries written before predecessors were kept are never judged no
      // sale: only their reference on an unowned code proves their sale.
      {"old entry, no record", old, std::nullopt, {}, {}, SaleVerdict::Undecided},
      {"old entry, another reference", old, record("T1", "OUTRO"), {}, {},
       SaleVerdict::Undecided},
      {"old entry, a known older sale", old, record("T1", "OUTRO"),
       {known_sale("T1", Status::Recorded)}, {}, SaleVerdict::Undecided},
      {"old entry, its reference on an unowned code", old, record("T1", "PEDIDO-004"), {}, {},
       SaleVerdict::ThisSale},
      {"old entry, its reference on an owned code", old, record("T1", "PEDIDO-004"),
       {known_sale("T1", Status::Recorded)}, {}, SaleVerdict::Undecided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> journal = c.before;
    Entry self = attempt(c.predecessor, c.reference);
    self.terminal_connection = c.ran_on;
    journal.push_back(self);
    journal.insert(journal.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(name(sale_verdict(self, c.last, c.read_on, journal)),
              std::string(name(c.expected)));
  }
}

TEST(RefundVerdict, Table) {
  struct Case {
    const char* what;
    std::optional<LastSale> last;
    std::vector<Entry> before;
    std::vector<Entry> after;
    RefundVerdict expected;
    std::string read_on = kConnection;  // the record's connection
  };
  const Entry sale = known_sale("SALE-1", Status::Recorded, std::string("P0"));
  const Case cases[] = {
      {"the sale is still last", record("SALE-1", "PEDIDO-004"), {sale}, {},
       RefundVerdict::NotRefunded},
      // The terminal refunds only its last sale; once refunded it is gone,
      // or the sale before it shows again.
      {"no last record", std::nullopt, {sale}, {}, RefundVerdict::Refunded},
      {"a record without a code", record("", ""), {}, {}, RefundVerdict::Refunded},
      // An empty record read after the terminal may have forgotten would
      // close a refund never made: the operator decides.
      {"no last record on another connection", std::nullopt, {sale}, {},
       RefundVerdict::Undecided, kOtherConnection},
      {"no last record, the record's connection unknown", std::nullopt, {sale}, {},
       RefundVerdict::Undecided, ""},
      {"the sale still last on another connection", record("SALE-1", "PEDIDO-004"), {sale}, {},
       RefundVerdict::NotRefunded, kOtherConnection},
      {"the sale's own predecessor on another connection", record("P0", "OUTRO"), {sale}, {},
       RefundVerdict::Refunded, kOtherConnection},
      {"the sale's own predecessor", record("P0", "OUTRO"), {sale}, {}, RefundVerdict::Refunded},
      {"another record", record("T2", "OUTRO"), {sale}, {}, RefundVerdict::Undecided},
      {"the sale's predecessor unknown (an old entry)", record("P0", "OUTRO"),
       {known_sale("SALE-1", Status::Recorded)}, {}, RefundVerdict::Undecided},
      {"a later attempt kept another predecessor", std::nullopt, {sale},
       {other_attempt("SALE-1")}, RefundVerdict::Undecided},
      {"a later attempt began on no record", std::nullopt, {sale}, {other_attempt("")},
       RefundVerdict::Refunded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry self = refund_of("SALE-1", Status::Asked);
    self.id = "refund-attempt";
    self.terminal_connection = kConnection;
    std::vector<Entry> journal = c.before;
    journal.push_back(self);
    journal.insert(journal.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(name(refund_verdict(self, c.last, c.read_on, journal)),
              std::string(name(c.expected)));
  }
}

// The note of an undecided entry says "another sale came after it" only when
// one did.
TEST(UndecidedWhy, Table) {
  const std::optional<std::string> old;
  const char* names[] = {"AnotherSaleAfter", "NoRecord", "Unknown"};
  struct Case {
    const char* what;
    std::optional<std::string> predecessor;
    std::optional<LastSale> last;
    std::vector<Entry> before;
    UndecidedWhy expected;
  };
  const Case cases[] = {
      {"a keypad sale after it", "P1", record("T1", "OUTRO"), {}, UndecidedWhy::AnotherSaleAfter},
      {"another charge's sale after it", "", record("T1", "PEDIDO-004"),
       {known_sale("T1", Status::Recorded)}, UndecidedWhy::AnotherSaleAfter},
      {"no record (a restart)", "", std::nullopt, {}, UndecidedWhy::NoRecord},
      {"the record before it went away", "P1", std::nullopt, {}, UndecidedWhy::NoRecord},
      {"an older record shown again", "P1", record("P0", "OUTRO"), {other_attempt("P0")},
       UndecidedWhy::Unknown},
      {"its own predecessor", "P1", record("P1", "OUTRO"), {}, UndecidedWhy::Unknown},
      {"an entry written before predecessors were kept", old, record("T1", "OUTRO"), {},
       UndecidedWhy::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> journal = c.before;
    const Entry self = attempt(c.predecessor);
    journal.push_back(self);
    const auto why = undecided_why(self, c.last, ListHistory(journal));
    ASSERT_TRUE(why.has_value()) << why.error();
    EXPECT_EQ(std::string(names[static_cast<int>(*why)]),
              names[static_cast<int>(c.expected)]);
  }
}

TEST(Owner, ASaleIsOwnedByItsEntryAndItsRefunds) {
  const std::vector<Entry> journal = {known_sale("T1", Status::Approved),
                                      known_sale("T2", Status::Asked),
                                      known_sale("T3", Status::NoSale),
                                      refund_of("T4", Status::Asked)};
  ASSERT_TRUE(owner_of("T1", journal).has_value());
  EXPECT_EQ(owner_of("T1", journal)->id, "known-T1");
  EXPECT_FALSE(owner_of("T1", journal, "known-T1").has_value());
  EXPECT_FALSE(owner_of("T2", journal).has_value());
  EXPECT_FALSE(owner_of("T3", journal).has_value());
  ASSERT_TRUE(owner_of("T4", journal).has_value());
  EXPECT_EQ(owner_of("T4", journal)->id, "refund-T4");
  EXPECT_FALSE(owner_of("", journal).has_value());
}

}  // namespace
}  // namespace journal
