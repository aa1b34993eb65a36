#include "journal/reconcile.hpp"

#include <algorithm>

namespace journal {
namespace {

std::string sdk_reference(const std::string& reference) {
  std::string cut = reference.substr(0, std::min(reference.size(), kSdkReferenceBytes));
  // The SDK's answer comes back with white space stripped from both ends.
  const auto first = cut.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = cut.find_last_not_of(" \t\r\n\f\v");
  return cut.substr(first, last - first + 1);
}

// A later entry of the journal kept a predecessor other than `code`: the
// record is newer than that entry's start, so it hides what `attempt` did.
bool newer_than_a_later_entry(const Entry& attempt, const std::string& code,
                              const std::vector<Entry>& journal) {
  auto self = std::find_if(journal.begin(), journal.end(),
                           [&](const Entry& e) { return e.id == attempt.id; });
  if (self == journal.end()) return false;
  return std::any_of(std::next(self), journal.end(), [&](const Entry& later) {
    return later.predecessor && *later.predecessor != code;
  });
}

// An entry before `attempt` kept `code` as its predecessor: the record is
// older than the attempt.
bool older_than_the_attempt(const Entry& attempt, const std::string& code,
                            const std::vector<Entry>& journal) {
  for (const Entry& e : journal) {
    if (e.id == attempt.id) return false;
    if (e.predecessor && *e.predecessor == code) return true;
  }
  return false;
}

}  // namespace

std::string predecessor_of(const std::optional<LastSale>& last) {
  return last ? last->transaction_code : std::string();
}

std::optional<Entry> owner_of(const std::string& code, const std::vector<Entry>& journal,
                              const std::string& except_id) {
  if (code.empty()) return std::nullopt;
  for (const Entry& e : journal) {
    if (e.id == except_id) continue;
    if (e.kind == Kind::Sale && (e.status == Status::Approved || e.status == Status::Recorded) &&
        e.transaction_code() == code)
      return e;
    if (e.kind == Kind::Refund && e.sale_code == code) return e;
  }
  return std::nullopt;
}

SaleVerdict sale_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                         const std::vector<Entry>& journal) {
  const std::string code = predecessor_of(last);
  if (newer_than_a_later_entry(attempt, code, journal)) return SaleVerdict::Undecided;
  if (attempt.predecessor && *attempt.predecessor == code) return SaleVerdict::NoSale;
  if (code.empty()) return SaleVerdict::Undecided;  // the record before it went away
  if (!owner_of(code, journal, attempt.id) &&
      !older_than_the_attempt(attempt, code, journal) &&
      last->user_reference == sdk_reference(attempt.user_reference))
    return SaleVerdict::ThisSale;
  return SaleVerdict::Undecided;
}

RefundVerdict refund_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                             const std::vector<Entry>& journal) {
  const std::string code = predecessor_of(last);
  if (newer_than_a_later_entry(attempt, code, journal)) return RefundVerdict::Undecided;
  if (!attempt.sale_code.empty() && code == attempt.sale_code) return RefundVerdict::NotRefunded;
  if (code.empty()) return RefundVerdict::Refunded;
  // The sale refunded, as the journal holds it: what was last before it.
  for (const Entry& sale : journal) {
    if (sale.kind != Kind::Sale || sale.transaction_code() != attempt.sale_code) continue;
    if (sale.status != Status::Approved && sale.status != Status::Recorded) continue;
    if (sale.predecessor && *sale.predecessor == code) return RefundVerdict::Refunded;
  }
  return RefundVerdict::Undecided;
}

}  // namespace journal
