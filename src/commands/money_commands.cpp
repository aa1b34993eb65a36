// The commands that move money: a payment and a refund on the card terminal,
// their cancel, and the recording in billing of what the terminal approved.
// Each hands its work to the money desk (money/money_desk.hpp), which
// journals it; every one but the cancel runs on the pool once the journal
// has started (commands/journal_ready.hpp), never on the window's thread.
//
//   terminal_pay     (task)   {chargeId, amount, userReference, method,
//                             installments} ─► MoneyDesk::pay
//   terminal_refund  (task)   {chargeId, transactionCode} ─► MoneyDesk::refund
//   cancel_terminal  (inline) {chargeId?} stops that charge's operation (none:
//                             whichever runs)
//   record_sale      (task)   POST /charges/{id}/complete from the journal
//   record_refund    (task)   POST /charges/{id}/refund-external from the journal
//   retry_recording  (task)   the entries in doubt settled against the
//                             terminal's last record (reconcile_open), then
//                             every sale and refund awaiting recording, now;
//                             answers the money status
//
// Every charge id the page sends is taken in its normal form
// (session/charge_path.hpp), so a payment, its cancel and its refund name
// the same charge whatever escapes the link carried.
//
// terminal_pay pays what billing asked: the shell fetches the charge itself
// (session/charge_terms.hpp) and the terminal gets that charge's amount,
// method and instalments; when the page asked for other figures the payment
// is refused before the terminal is asked (the customer agreed to what the
// screen shows, so neither figure may be charged silently). The user
// reference and the label come from the same answer, bounded; the page's
// userReference is decoded and no longer used.
#include "commands/command_table.hpp"
#include "commands/command_texts.hpp"
#include "commands/journal_ready.hpp"
#include "core/args.hpp"
#include "core/settings.hpp"
#include "money/money_desk.hpp"
#include "session/charge_path.hpp"
#include "session/charge_terms.hpp"
#include "session/session_texts.hpp"
#include "terminal/refund.hpp"

namespace commands {

using base::Json;
using base::Result;

namespace {

constexpr Translated kNotStarted{kStillStarting};
constexpr Translated kChargeChanged{
    {"A cobrança no Billing não é a mostrada na tela (outro valor ou outras condições). "
     "Nada foi cobrado — abra a cobrança de novo.",
     "The charge in Billing isn't the one on the screen (another amount or other terms). "
     "Nothing was charged — open the charge again."}};

core::CommandHandler record_command(CommandContext& context, const char* name, journal::Kind kind) {
  return [&context, name, kind](const Json& args) -> Result<Json> {
    auto charge = core::args::string(args, "chargeId", name);
    if (!charge) return base::fail(charge.error());
    money::MoneyDesk* money = money_desk(context);
    if (!money) return base::fail(kNotStarted);
    return money->record(session::normal_charge_id(*charge), kind);
  };
}

}  // namespace

void add_money_commands(core::CommandTable& table, CommandContext& context) {
  table.add({"terminal_pay", core::RunsOn::Task, [&context](const Json& args) -> Result<Json> {
               constexpr const char* command = "terminal_pay";
               auto charge = core::args::string(args, "chargeId", command);
               if (!charge) return base::fail(charge.error());
               auto amount = core::args::i64(args, "amount", command);
               if (!amount) return base::fail(amount.error());
               auto reference = core::args::string(args, "userReference", command);
               if (!reference) return base::fail(reference.error());
               auto method = core::args::payment_method(args, "method", command);
               if (!method) return base::fail(method.error());
               auto installments = core::args::u32(args, "installments", command);
               if (!installments) return base::fail(installments.error());

               wait_for_journal(context);
               const AppState* state = context.state.get();
               if (!state || !state->money) return base::fail(kNotStarted);
               auto id = session::checked_charge_id(*charge);
               if (!id) return base::fail(id.error());
               if (!state->session) return base::fail(core::tr(session::texts::kSessionExpired));
               auto terms = session::fetch_charge_terms(
                   *state->session, core::load_settings(state->data_dir), *id);
               if (!terms) return base::fail(terms.error());
               if (terms->amount != *amount || terms->method != *method ||
                   terms->installments != *installments)
                 return base::fail(kChargeChanged);
               money::SaleRequest request{*id, terms->amount, terms->user_reference,
                                          terms->method, terms->installments};
               request.label = terms->label;
               return state->money->pay(request);
             }});

  table.add({"terminal_refund", core::RunsOn::Task, [&context](const Json& args) -> Result<Json> {
               auto charge = core::args::string(args, "chargeId", "terminal_refund");
               if (!charge) return base::fail(charge.error());
               auto code = core::args::string(args, "transactionCode", "terminal_refund");
               if (!code) return base::fail(code.error());
               wait_for_journal(context);
               const AppState* state = context.state.get();
               if (!state || !state->money) return base::fail(kNotStarted);
               auto id = session::checked_charge_id(*charge);
               if (!id) return base::fail(id.error());
               return state->money->refund(*id, *code);
             }});

  // With a chargeId only that charge's operation is cancelled; without one
  // (an older page), whichever runs.
  table.add({"cancel_terminal", core::RunsOn::Inline, [&context](const Json& args) -> Result<Json> {
               std::string charge;
               if (args.is_object() && args.contains("chargeId")) {
                 auto given = core::args::string(args, "chargeId", "cancel_terminal");
                 if (!given) return base::fail(given.error());
                 charge = session::normal_charge_id(*given);
               }
               const AppState* state = context.state.get();
               if (state && state->money) {
                 state->money->cancel(charge);
               } else if (charge.empty()) {
                 terminal::cancel_terminal();
               }
               return Json(nullptr);
             }});

  // The recording waits for the journal's start.
  core::CommandTable recording;
  recording.add({"record_sale", core::RunsOn::Task,
                 record_command(context, "record_sale", journal::Kind::Sale)});
  recording.add({"record_refund", core::RunsOn::Task,
                 record_command(context, "record_refund", journal::Kind::Refund)});
  recording.add({"retry_recording", core::RunsOn::Task, [&context](const Json&) -> Result<Json> {
                   money::MoneyDesk* money = money_desk(context);
                   if (!money) return base::fail(kNotStarted);
                   money->reconcile_open();
                   money->record_due(true);
                   return money->status();
                 }});
  for (const core::CommandSpec& spec : recording.all()) {
    table.add({spec.name, spec.runs, after_journal_ready(context, spec.handler)});
  }
}

}  // namespace commands
