// What the operator sees of the money desk at a glance, and when the
// journal stops the money.
//
//   status()        the running operation, then ONE read of the open
//                   entries (the counts and the list come from it), then the
//                   journal's problem: read after the entries, so a passing
//                   problem that read has just ended is not shown
//   journal_stop()  the text that stops a payment or refund before anything
//                   is read or asked: only a problem that waits for the
//                   operator or for support (an unreadable old journal, a
//                   damaged database). A passing one (locked, busy, full,
//                   read-only) and a newer schema stop nothing here: the
//                   operation reads and writes the journal again, which
//                   tries the database again, and stops only where that
//                   still fails, so the money goes on as soon as it works
//   journal_problem_json()  the page's shape of the problem (status(),
//                   today()):
//     null | {"text", "kind": "passing"|"old_journal"|"corrupt"|"schema",
//             "acknowledge", "set_aside_open": [day-list rows],
//             "set_aside_unread": N}
//
// Threads: any; status reads the journal (never the terminal or the
// network) and takes the live mutex only for a moment.
#include <mutex>

#include "money/day_report.hpp"
#include "money/desk_live.hpp"
#include "money/money_desk.hpp"
#include "money/money_texts.hpp"
#include "terminal/timeout_adjustment.hpp"

namespace money {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::SaleJournal;
using journal::Status;

namespace {

const char* kind_name(SaleJournal::ProblemKind kind) {
  switch (kind) {
    case SaleJournal::ProblemKind::OldJournal: return "old_journal";
    case SaleJournal::ProblemKind::Corrupt: return "corrupt";
    case SaleJournal::ProblemKind::Schema: return "schema";
    case SaleJournal::ProblemKind::Passing: break;
  }
  return "passing";
}

// An open entry read from a set-aside old journal, in the day list's row
// shape. A refund's amount is its sale's when that sale is among them.
Json set_aside_row(const Entry& e, const std::vector<Entry>& all) {
  const Entry* sale = e.kind == Kind::Sale ? &e : nullptr;
  for (const Entry& other : all)
    if (!sale && other.kind == Kind::Sale && !e.sale_code.empty() &&
        other.transaction_code() == e.sale_code)
      sale = &other;
  return day_row(e, sale);
}

}  // namespace

Json journal_problem_json(const SaleJournal& journal) {
  const auto found = journal.problem();
  if (!found) return nullptr;
  Json open = Json::array();
  for (const Entry& e : found->set_aside_open) open.push_back(set_aside_row(e, found->set_aside_open));
  return Json{{"text", found->text},
              {"kind", kind_name(found->kind)},
              {"acknowledge", found->acknowledge()},
              {"set_aside_open", std::move(open)},
              {"set_aside_unread", found->set_aside_unread}};
}

std::optional<std::string> MoneyDesk::journal_stop() const {
  const auto problem = journal_->problem();
  if (!problem) return std::nullopt;
  const bool waits = problem->kind == SaleJournal::ProblemKind::OldJournal ||
                     problem->kind == SaleJournal::ProblemKind::Corrupt;
  if (!waits) return std::nullopt;
  return problem->text;
}

Json MoneyDesk::status() const {
  Json busy = nullptr;
  std::string live_entry;
  {
    std::lock_guard lock(live_mutex_);
    if (live_) {
      busy = Json{{"charge_id", live_->charge_id},
                  {"action", live_->kind == Kind::Sale ? "charge" : "refund"},
                  {"on_terminal", live_->on_terminal},
                  {"terminal_answered",
                   !(live_->on_terminal && terminal::customer_wait_unanswered())}};
      live_entry = live_->entry_id;
    }
  }
  // One read for the counts and the list; an unread journal shows none (its
  // problem, read after it, says why).
  const auto read = journal_->open_entries();
  const std::vector<Entry> none;
  const std::vector<Entry>& open_entries = read ? *read : none;
  const journal::Counts counts = journal::count_open(open_entries, live_entry);
  Json open = Json::array();
  for (const Entry& e : open_entries) {
    if (e.id == live_entry) continue;
    open.push_back(Json{{"id", e.id},
                        {"charge_id", e.charge_id},
                        {"action", e.kind == Kind::Sale ? "charge" : "refund"},
                        {"status", e.status == Status::Approved ? "awaiting_recording" : "in_doubt"},
                        {"amount", e.amount},
                        {"method", e.method},
                        {"installments", e.installments},
                        {"started_at", e.started_at},
                        {"note", e.note}});
  }
  return Json{{"busy", busy},
              {"awaiting_recording", counts.awaiting_recording},
              {"in_doubt", counts.in_doubt},
              {"open", open},
              {"journal_problem", journal_problem_json(*journal_)}};
}

}  // namespace money
