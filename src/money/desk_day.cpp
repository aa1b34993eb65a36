// "Today at this counter": the day's list of the money desk and its totals
// (the day report; day_report.hpp has the rules of days and totals).
//
//   today(day)   day absent: today, from local midnight on, with every entry
//                still open from earlier days; a day given: the entries
//                started on that local day. Entries in doubt first, then
//                newest first; the live operation's entry is left out.
//                {"day", "entries", "totals", "journal_problem", "earliest_day"}
//                earliest_day: the first day of the kept history
//                (journal::kClosedKeptForMs back from now).
//                A journal read that fails answers its text, never an empty day;
//                while the journal has a problem, the day answers the problem
//                with no entries and "unread" (the read's text).
//
// Threads: any; reads the journal only (never the terminal or the network),
// so the command may run on the window's thread or the pool.
#include <algorithm>

#include "money/day_report.hpp"
#include "money/desk_live.hpp"
#include "money/money_desk.hpp"
#include "money/day_texts.hpp"

namespace money {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

namespace {

const char* state_name(const Entry& e) {
  switch (e.status) {
    case Status::Asked: return "in_doubt";
    case Status::Approved: return "awaiting_recording";
    case Status::Recorded: return e.kind == Kind::Sale ? "recorded" : "refunded";
    case Status::NoSale: break;
  }
  return "no_sale";
}

}  // namespace

std::string result_code(const Entry& e) {
  if (e.status != Status::Approved && e.status != Status::Recorded) return {};
  if (!e.result.is_object()) return {};
  const auto code = e.result.find("transaction_code");
  return code != e.result.end() && code->is_string() ? code->get<std::string>() : std::string();
}

base::Result<Json> today_entry(const Entry& e, const journal::SaleJournal& journal) {
  std::optional<Entry> sale;
  if (e.kind == Kind::Sale) sale = e;
  if (e.kind == Kind::Refund && !e.sale_code.empty()) {
    auto holders = journal.with_code(e.sale_code);
    if (!holders) return base::fail(holders.error());
    for (const Entry& other : *holders)
      if (other.kind == Kind::Sale && other.transaction_code() == e.sale_code) sale = other;
  }
  return day_row(e, sale ? &*sale : nullptr);
}

Json day_row(const Entry& e, const Entry* sale) {
  return Json{{"id", e.id},
              {"started_at", e.started_at},
              {"charge_id", e.charge_id},
              {"kind", journal::kind_name(e.kind)},
              {"action", e.kind == Kind::Sale ? "charge" : "refund"},
              {"label", e.label},
              {"terminal_reference", journal::terminal_reference_of(e)},
              {"amount", sale ? sale->amount : 0},
              {"method", sale ? sale->method : std::string()},
              {"installments", sale ? sale->installments : 1},
              {"state", state_name(e)},
              {"transaction_code", result_code(e)},
              {"note", e.note},
              {"resolved_by", e.resolved_by},
              {"resolved_at", e.resolved_at}};
}

base::Result<Json> MoneyDesk::today(const std::string& day) const {
  const std::int64_t now = journal::now_ms();
  const auto today_day = day_of(now);
  if (!today_day) return base::fail(core::tr(day_texts::kNoLocalDay));
  std::optional<LocalDay> asked = today_day;
  if (!day.empty()) asked = parse_day(day);
  if (!asked) return base::fail(day_texts::bad_day(day));
  const bool is_today = *asked == *today_day;
  const auto bounds = day_bounds(*asked);
  if (!bounds) return base::fail(day_texts::bad_day(day));
  const auto [from, to] = *bounds;

  std::string live_entry;
  {
    std::lock_guard lock(live_mutex_);
    if (live_) live_entry = live_->entry_id;
  }
  // Today's list keeps every open entry of earlier days; another day's only its own.
  auto read = is_today ? journal_->since(from) : journal_->started_between(from, to);
  if (!read) {
    // A journal that cannot be used says why in its problem, which the page
    // shows in place of the list; any other failed read is the answer.
    Json problem = journal_problem_json(*journal_);
    if (problem.is_null()) return base::fail(read.error());
    return Json{{"day", day_text(*asked)},
                {"entries", Json::array()},
                {"unread", read.error()},
                {"totals", day_totals(Json::array(), from, to)},
                {"journal_problem", std::move(problem)},
                {"earliest_day", day_text(*asked)}};
  }
  std::vector<Entry> shown = std::move(*read);
  shown.erase(std::remove_if(shown.begin(), shown.end(),
                             [&](const Entry& e) { return e.id == live_entry; }),
              shown.end());
  std::stable_partition(shown.begin(), shown.end(),
                        [](const Entry& e) { return e.status == Status::Asked; });
  Json entries = Json::array();
  for (const Entry& e : shown) {
    auto row = today_entry(e, *journal_);
    if (!row) return base::fail(row.error());
    entries.push_back(std::move(*row));
  }
  const auto earliest = day_of(now - journal::kClosedKeptForMs);
  Json totals = day_totals(entries, from, to);
  return Json{{"day", day_text(*asked)},
              {"entries", std::move(entries)},
              {"totals", std::move(totals)},
              {"journal_problem", journal_problem_json(*journal_)},
              {"earliest_day", earliest ? day_text(*earliest) : day_text(*asked)}};
}

}  // namespace money
