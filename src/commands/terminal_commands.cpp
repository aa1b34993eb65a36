// The card-terminal commands. connect_terminal, terminal_pay and
// terminal_refund run on the blocking pool and hold the terminal slot for the
// whole SDK operation; payments and refunds go through the money desk, which
// journals them (money/money_desk.hpp), once the journal has started
// (commands/journal_ready.hpp). cancel_terminal and list_ports
// answer at once on the user-interface thread.
#include "commands/command_table.hpp"
#include "commands/command_texts.hpp"
#include "commands/journal_ready.hpp"
#include "core/args.hpp"
#include "money/money_desk.hpp"
#include "terminal/payment.hpp"
#include "terminal/port_discovery.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_connection.hpp"

namespace commands {

using base::Json;
using base::Result;

namespace {

constexpr Translated kNotStarted{kStillStarting};

}  // namespace

void add_terminal_commands(core::CommandTable& table, CommandContext& context) {
  table.add({"connect_terminal", core::RunsOn::Task, [&context](const Json&) -> Result<Json> {
               const AppState* state = context.state.get();
               if (!state || !state->terminal) return base::fail(kNotStarted);
               auto version =
                   terminal::connect_terminal(state->data_dir, state->sdk_dir, *state->terminal);
               if (!version) return base::fail(version.error());
               return Json(*version);
             }});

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
               return state->money->pay({*charge, *amount, *reference, *method, *installments});
             }});

  table.add({"terminal_refund", core::RunsOn::Task, [&context](const Json& args) -> Result<Json> {
               auto charge = core::args::string(args, "chargeId", "terminal_refund");
               if (!charge) return base::fail(charge.error());
               auto code = core::args::string(args, "transactionCode", "terminal_refund");
               if (!code) return base::fail(code.error());
               wait_for_journal(context);
               const AppState* state = context.state.get();
               if (!state || !state->money) return base::fail(kNotStarted);
               return state->money->refund(*charge, *code);
             }});

  // With a chargeId only that charge's operation is cancelled; without one
  // (an older page), whichever runs.
  table.add({"cancel_terminal", core::RunsOn::Inline, [&context](const Json& args) -> Result<Json> {
               std::string charge;
               if (args.is_object() && args.contains("chargeId")) {
                 auto given = core::args::string(args, "chargeId", "cancel_terminal");
                 if (!given) return base::fail(given.error());
                 charge = *given;
               }
               const AppState* state = context.state.get();
               if (state && state->money) {
                 state->money->cancel(charge);
               } else if (charge.empty()) {
                 terminal::cancel_terminal();
               }
               return Json(nullptr);
             }});

  table.add({"list_ports", core::RunsOn::Inline, [](const Json&) -> Result<Json> {
               Json ports = Json::array();
               for (const auto& port : terminal::list_ports()) ports.push_back(port.to_json());
               return ports;
             }});
}

}  // namespace commands
