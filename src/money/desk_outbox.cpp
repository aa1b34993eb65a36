// The money desk's recording outbox: every approved journal entry becomes a
// record in billing, with retries, and only journal entries ever do (the
// page's `billing` command cannot record a payment or a refund).
//
//   record(charge, kind)  the charge's newest entry of that kind, now
//   record_due(force)     every approved entry whose retry time came (all
//                         with `force`); one pass at a time, none signed out
//   record_entry:  POST /charges/{id}/complete        {provider, transactionCode}
//                  POST /charges/{id}/refund-external {source, transactionCode}
//                  with the entry's organisation and mode
//     ─► recorded │ failure: note, attempts + 1, next try after
//                   retry_delay_ms (5 s doubling to 5 min)
//
// Threads: pool threads (network); the journal guards itself.
#include <algorithm>

#include "core/settings.hpp"
#include "money/desk_live.hpp"
#include "money/money_desk.hpp"
#include "money/money_texts.hpp"
#include "session/billing.hpp"
#include "session/session_store.hpp"

namespace money {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

base::Result<Json> MoneyDesk::record(const std::string& charge_id, Kind kind) {
  const auto read = journal_->latest(charge_id, kind);
  if (!read) return base::fail(texts::journal_unread(read.error()));
  const std::optional<Entry>& entry = *read;
  if (!entry || (entry->status != Status::Approved && entry->status != Status::Recorded))
    return base::fail(core::tr(texts::kNothingToRecord));
  if (entry->status == Status::Recorded) return Json(nullptr);
  return record_entry(*entry);
}

base::Result<Json> MoneyDesk::record_entry(const Entry& entry) {
  if (!session_) return base::fail("no session store");
  core::Settings settings = core::load_settings(data_dir_);
  settings.org_id = entry.org_id;
  settings.mode = entry.mode;
  const std::string code = entry.transaction_code();
  const bool sale = entry.kind == Kind::Sale;
  const Json body = sale ? Json{{"provider", "pagseguro"}, {"transactionCode", code}}
                         : Json{{"source", "terminal"}, {"transactionCode", code}};
  const auto answer =
      session::billing_request(*session_, settings, "POST",
                               charge_path(entry.charge_id, sale ? "/complete" : "/refund-external"),
                               body);
  const auto written = journal_->update(entry.id, [&](Entry& e) {
    if (e.status != Status::Approved) return;
    if (answer) {
      e.status = Status::Recorded;
      e.note.clear();
      return;
    }
    e.note = answer.error();
    ++e.record_attempts;
    e.next_record_at = journal::now_ms() + retry_delay_ms(e.record_attempts);
  });
  changed();
  // Billing's answer not noted: the entry stays as the journal holds it (the
  // change kept in memory when the entry was read) and the caller hears why.
  if (!written) return base::fail(texts::journal_not_noted(written.error()));
  return answer;
}

void MoneyDesk::record_due(bool force) {
  // Signed out, every record would fail alike: wait for the next sign-in.
  if (!session_ || !session_->current_access_token()) return;
  const SinglePass pass(outbox_running_);
  if (!pass) return;
  try {
    const std::int64_t now = journal::now_ms();
    const auto open = journal_->open_entries();
    if (!open) return;  // the journal's problem says why; the next pass tries again
    for (const Entry& entry : *open) {
      if (entry.status != Status::Approved) continue;
      if (!force && entry.next_record_at > now) continue;
      (void)record_entry(entry);
    }
  } catch (...) {
    // The entries stay approved; the next pass tries again.
  }
}

}  // namespace money
