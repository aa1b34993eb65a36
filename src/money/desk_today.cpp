// What the operator sees of the money desk and how they settle what the
// terminal can no longer decide.
//
//   status()   the running operation, the counts and the open entries (the
//              idle panel, the tray), and the journal problem if any
//   today()    the entries of today and every open one: entries in doubt
//              first, then newest first, each in today_entry's shape
//   resolve_doubt(id, charged, code)
//       the settle at start first (reconcile_open), when the terminal answers
//       unknown ─► refuse │ an operation runs ─► refuse │ not in doubt ─► refuse
//       charged: code checked (a sale's required, owned by no other entry)
//                ─► approved with the code, resolved_by / resolved_at
//                ─► recorded in billing like any sale (a failure leaves it
//                   awaiting recording; the resolution stands)
//       not charged ─► no_sale (the charge can be paid again)
//   acknowledge_journal_problem()  the money goes on with the journal as is
//
// Threads: status, today and acknowledge_journal_problem answer at once on
// any thread; resolve_doubt runs on the pool (it records in billing). The
// journal's own update decides a race with a settle: whoever finds the entry
// still in doubt writes it.
#include <algorithm>
#include <ctime>
#include <mutex>

#include "journal/reconcile.hpp"
#include "money/desk_live.hpp"
#include "money/money_desk.hpp"
#include "money/money_texts.hpp"
#include "session/session_store.hpp"
#include "terminal/timeout_adjustment.hpp"

namespace money {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

namespace {

std::int64_t local_midnight_ms(std::int64_t now_ms) {
  static std::mutex localtime_mutex;  // std::localtime shares one buffer
  std::lock_guard lock(localtime_mutex);
  const std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
  const std::tm* now = std::localtime(&seconds);
  if (now == nullptr) return now_ms - now_ms % 86'400'000;
  std::tm midnight = *now;
  midnight.tm_hour = 0;
  midnight.tm_min = 0;
  midnight.tm_sec = 0;
  midnight.tm_isdst = -1;
  const std::time_t start = std::mktime(&midnight);
  if (start == static_cast<std::time_t>(-1)) return now_ms - now_ms % 86'400'000;
  return static_cast<std::int64_t>(start) * 1000;
}

const char* state_name(const Entry& e) {
  switch (e.status) {
    case Status::Asked: return "in_doubt";
    case Status::Approved: return "awaiting_recording";
    case Status::Recorded: return e.kind == Kind::Sale ? "recorded" : "refunded";
    case Status::NoSale: break;
  }
  return "no_sale";
}

std::string result_code(const Entry& e) {
  if (e.status != Status::Approved && e.status != Status::Recorded) return {};
  if (!e.result.is_object()) return {};
  const auto code = e.result.find("transaction_code");
  return code != e.result.end() && code->is_string() ? code->get<std::string>() : std::string();
}

// An entry as the "today" screen shows it; a refund takes the amount, method
// and instalments of the sale it refunds when the journal holds that sale.
Json today_entry(const Entry& e, const journal::SaleJournal& journal) {
  const Entry* sale = &e;
  std::vector<Entry> holders;
  if (e.kind == Kind::Refund) {
    sale = nullptr;
    if (!e.sale_code.empty()) holders = journal.with_code(e.sale_code);
    for (const Entry& other : holders)
      if (other.kind == Kind::Sale && other.transaction_code() == e.sale_code) sale = &other;
  }
  return Json{{"id", e.id},
              {"started_at", e.started_at},
              {"charge_id", e.charge_id},
              {"action", e.kind == Kind::Sale ? "charge" : "refund"},
              {"amount", sale ? sale->amount : 0},
              {"method", sale ? sale->method : std::string()},
              {"installments", sale ? sale->installments : 1},
              {"state", state_name(e)},
              {"transaction_code", result_code(e)},
              {"note", e.note},
              {"resolved_by", e.resolved_by},
              {"resolved_at", e.resolved_at}};
}

bool typed_code_ok(const std::string& code) {
  if (code.empty() || code.size() > kLongestTypedCode) return false;
  return std::all_of(code.begin(), code.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

}  // namespace

std::optional<std::string> MoneyDesk::journal_stop() const {
  const auto problem = journal_->problem();
  if (!problem) return std::nullopt;
  return texts::journal_problem(*problem);
}

std::string MoneyDesk::operator_name() const {
  if (!session_) return {};
  const auto user = session_->current_user();
  if (!user) return {};
  return user->name.empty() ? user->email : user->name;
}

namespace {

// Why the money stops, as the page shows it; null when it does not.
Json problem_json(const journal::SaleJournal& journal) {
  const auto found = journal.problem();
  if (!found) return nullptr;
  return Json{{"text", texts::journal_problem(*found)}, {"kept_aside", found->kept_aside.string()}};
}

}  // namespace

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
  const journal::Counts counts = journal_->counts(live_entry);
  Json open = Json::array();
  for (const Entry& e : journal_->open_entries()) {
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
              {"journal_problem", problem_json(*journal_)}};
}

Json MoneyDesk::today() const {
  std::string live_entry;
  {
    std::lock_guard lock(live_mutex_);
    if (live_) live_entry = live_->entry_id;
  }
  std::vector<Entry> shown = journal_->since(local_midnight_ms(journal::now_ms()));
  shown.erase(std::remove_if(shown.begin(), shown.end(),
                             [&](const Entry& e) { return e.id == live_entry; }),
              shown.end());
  std::stable_partition(shown.begin(), shown.end(),
                        [](const Entry& e) { return e.status == Status::Asked; });
  Json entries = Json::array();
  for (const Entry& e : shown) entries.push_back(today_entry(e, *journal_));
  return Json{{"entries", entries}, {"journal_problem", problem_json(*journal_)}};
}

base::Result<Json> MoneyDesk::resolve_doubt(const std::string& entry_id, bool charged,
                                            const std::string& transaction_code) {
  if (!journal_->find(entry_id)) return base::fail(core::tr(texts::kUnknownEntry));
  // What the terminal can still tell goes first: the entry may be decided
  // now, and a sale that proves another entry is that entry's.
  reconcile_open();
  const auto entry = journal_->find(entry_id);
  if (!entry) return base::fail(core::tr(texts::kUnknownEntry));
  {
    std::lock_guard lock(live_mutex_);
    if (live_) return base::fail(texts::busy(live_->charge_id));
  }
  if (entry->status != Status::Asked) return base::fail(core::tr(texts::kEntryNotInDoubt));
  const bool sale = entry->kind == Kind::Sale;
  if (charged && (sale || !transaction_code.empty())) {
    if (!typed_code_ok(transaction_code)) return base::fail(core::tr(texts::kCodeRequired));
    if (sale) {
      if (const Entry* owner = journal::owner_of(transaction_code, journal_->with_code(transaction_code), entry_id))
        return base::fail(texts::code_owned(owner->charge_id));
    }
  }

  const std::string by = operator_name();
  bool was_in_doubt = false;
  (void)journal_->update(entry_id, [&](Entry& e) {
    if (e.status != Status::Asked) return;
    was_in_doubt = true;
    e.status = charged ? Status::Approved : Status::NoSale;
    if (charged && !transaction_code.empty()) e.result = Json{{"transaction_code", transaction_code}};
    e.answered_at = journal::now_ms();
    e.note.clear();
    e.resolved_by = by;
    e.resolved_at = e.answered_at;
  });
  if (!was_in_doubt) return base::fail(core::tr(texts::kEntryNotInDoubt));
  changed();
  if (charged) (void)record_entry(*journal_->find(entry_id));
  return today_entry(*journal_->find(entry_id), *journal_);
}

Json MoneyDesk::acknowledge_journal_problem() {
  journal_->acknowledge_problem();
  changed();
  return status();
}

}  // namespace money
