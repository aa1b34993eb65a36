#include "money/desk_settle.hpp"

#include <map>
#include <vector>

#include "money/money_texts.hpp"
#include "terminal/refund.hpp"

namespace money::settle {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

namespace {

bool set_note(Entry& e, const core::Text& text) {
  const std::string note = core::tr(text);
  if (e.note == note) return false;
  e.note = note;
  return true;
}

// Writes a verdict into an entry in doubt; true when it changed.
bool apply_sale(Entry& e, journal::SaleVerdict verdict, const LastRecord& last) {
  switch (verdict) {
    case journal::SaleVerdict::ThisSale:
      e.status = Status::Approved;
      e.recovered = true;
      e.result = last.record ? last.record->to_json() : Json::object();
      e.answered_at = journal::now_ms();
      e.note.clear();
      return true;
    case journal::SaleVerdict::NoSale:
      e.status = Status::NoSale;
      e.answered_at = journal::now_ms();
      return true;
    case journal::SaleVerdict::Undecided: break;
  }
  return set_note(e, texts::kSaleUndecided);
}

bool apply_refund(Entry& e, journal::RefundVerdict verdict) {
  switch (verdict) {
    case journal::RefundVerdict::Refunded:
      e.status = Status::Approved;
      e.recovered = true;
      e.answered_at = journal::now_ms();
      e.note.clear();
      return true;
    case journal::RefundVerdict::NotRefunded:
      e.status = Status::NoSale;
      e.answered_at = journal::now_ms();
      return true;
    case journal::RefundVerdict::Undecided: break;
  }
  return set_note(e, texts::kRefundUndecided);
}

}  // namespace

LastRecord read_last(terminal::TerminalSlot::Guard& slot) {
  LastRecord answer;
  if (!slot.library()) {
    answer.problem = "not connected";
    return answer;
  }
  auto last = terminal::last_approved_sale(*slot.library());
  if (!last) {
    answer.problem = last.error();
    return answer;
  }
  answer.read = true;
  if (*last) {
    const terminal::TransactionResult& r = **last;
    answer.record = r;
    answer.sale = journal::LastSale{r.transaction_code, r.user_reference, r.date, r.time};
  }
  return answer;
}

base::Result<int> settle(journal::SaleJournal& journal, const LastRecord& last,
                         const std::string& only_id) {
  if (!last.read) return 0;
  // The verdicts are worked out on a copy, newest first (only the newest
  // attempt can have made the last record, and a code it takes is owned for
  // the older ones), and written in one go.
  auto read = journal.entries();
  if (!read) return base::fail(read.error());
  std::vector<Entry>& all = *read;
  std::map<std::string, Entry> changed;
  int decided = 0;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    Entry& e = *it;
    if (e.status != Status::Asked || (!only_id.empty() && e.id != only_id)) continue;
    const bool moved = e.kind == Kind::Sale
                           ? apply_sale(e, journal::sale_verdict(e, last.sale, all), last)
                           : apply_refund(e, journal::refund_verdict(e, last.sale, all));
    if (!moved) continue;
    if (e.status != Status::Asked) ++decided;
    changed[e.id] = e;
  }
  if (changed.empty()) return 0;
  auto written = journal.update_each([&](Entry& e) {
    auto found = changed.find(e.id);
    // Settled meanwhile by the operator: their answer stands.
    if (found == changed.end() || e.status != Status::Asked) return false;
    e = found->second;
    return true;
  });
  if (!written) return base::fail(written.error());
  return decided;
}

base::Status note_unread(journal::SaleJournal& journal, const std::string& id,
                         const std::string& problem) {
  return journal.update(id, [&](Entry& e) {
    if (e.status != Status::Asked) return;
    const core::Text& text = e.kind == Kind::Sale ? texts::kSaleInDoubt : texts::kRefundInDoubt;
    e.note = core::tr(text) + " (" + problem + ")";
  });
}

}  // namespace money::settle
