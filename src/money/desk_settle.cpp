#include "money/desk_settle.hpp"

#include <map>
#include <vector>

#include "money/money_texts.hpp"
#include "terminal/last_sale.hpp"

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

// The note of an entry that stays in doubt: what the terminal shows now.
const core::Text& undecided_note(Kind kind, journal::UndecidedWhy why) {
  const bool sale = kind == Kind::Sale;
  switch (why) {
    case journal::UndecidedWhy::AnotherSaleAfter:
      return sale ? texts::kSaleUndecided : texts::kRefundUndecided;
    case journal::UndecidedWhy::NoRecord:
      return sale ? texts::kSaleUndecidedNoRecord : texts::kRefundUndecidedNoRecord;
    case journal::UndecidedWhy::Unknown: break;
  }
  return sale ? texts::kSaleUndecidedUnknown : texts::kRefundUndecidedUnknown;
}

// Writes a verdict into an entry in doubt; true when it changed. A decided
// entry no longer carries the note of its doubt.
bool apply_sale(Entry& e, journal::SaleVerdict verdict, const LastRecord& last,
                const core::Text& undecided) {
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
      e.note.clear();
      return true;
    case journal::SaleVerdict::Undecided: break;
  }
  return set_note(e, undecided);
}

bool apply_refund(Entry& e, journal::RefundVerdict verdict, const core::Text& undecided) {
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
      e.note.clear();
      return true;
    case journal::RefundVerdict::Undecided: break;
  }
  return set_note(e, undecided);
}

}  // namespace

LastRecord read_last(terminal::TerminalSlot::Guard& slot) {
  LastRecord answer;
  answer.connection = slot.connection_id();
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

namespace {

// The journal as the verdicts see it during one settle: the verdicts already
// reached in this settle (not yet written) stand over what the journal holds.
class SettleHistory final : public journal::History {
 public:
  SettleHistory(const journal::SaleJournal& journal, const std::map<std::string, Entry>& changed)
      : journal_(journal), changed_(changed) {}
  base::Result<std::optional<Entry>> owner_of(const std::string& code,
                                              const std::string& except_id) const override {
    std::vector<Entry> decided;
    for (const auto& [id, e] : changed_) decided.push_back(e);
    if (auto owner = journal::owner_of(code, decided, except_id)) return owner;
    return journal_.owner_of(code, except_id);
  }
  base::Result<bool> kept_before(const std::string& attempt_id,
                                 const std::string& code) const override {
    return journal_.kept_before(attempt_id, code);
  }
  base::Result<bool> later_kept_other(const std::string& attempt_id,
                                      const std::string& code) const override {
    return journal_.later_kept_other(attempt_id, code);
  }
  base::Result<std::vector<Entry>> with_code(const std::string& code) const override {
    auto held = journal_.with_code(code);
    if (!held) return held;
    for (Entry& e : *held)
      if (auto it = changed_.find(e.id); it != changed_.end()) e = it->second;
    return held;
  }

 private:
  const journal::SaleJournal& journal_;
  const std::map<std::string, Entry>& changed_;
};

}  // namespace

base::Result<int> settle(journal::SaleJournal& journal, const LastRecord& last,
                         const std::string& only_id) {
  if (!last.read) return 0;
  // The entries in doubt are judged newest first (only the newest attempt
  // can have made the last record, and a code it takes is owned for the
  // older ones), by keyed look-ups; the verdicts are written in one go.
  // Nothing open: this one indexed read is the whole cost.
  const auto open = journal.open_entries();
  if (!open) return base::fail(open.error());
  std::map<std::string, Entry> changed;
  const SettleHistory history(journal, changed);
  int decided = 0;
  for (auto it = open->rbegin(); it != open->rend(); ++it) {
    Entry e = *it;
    if (e.status != Status::Asked || (!only_id.empty() && e.id != only_id)) continue;
    const auto why = journal::undecided_why(e, last.sale, history);
    if (!why) return base::fail(why.error());
    const core::Text& undecided = undecided_note(e.kind, *why);
    bool moved = false;
    if (e.kind == Kind::Sale) {
      const auto verdict = journal::sale_verdict(e, last.sale, last.connection, history);
      if (!verdict) return base::fail(verdict.error());
      moved = apply_sale(e, *verdict, last, undecided);
    } else {
      const auto verdict = journal::refund_verdict(e, last.sale, last.connection, history);
      if (!verdict) return base::fail(verdict.error());
      moved = apply_refund(e, *verdict, undecided);
    }
    if (!moved) continue;
    if (e.status != Status::Asked) ++decided;
    changed[e.id] = e;
  }
  if (changed.empty()) return 0;
  const auto written = journal.update_each([&](Entry& e) {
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
