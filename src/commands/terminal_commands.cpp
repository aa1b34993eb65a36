// The card-terminal commands. connect_terminal, terminal_pay and
// terminal_refund run on the blocking pool and hold the terminal slot for the
// whole SDK operation; cancel_terminal and list_ports answer at once on the
// user-interface thread.
#include "commands/command_table.hpp"
#include "core/args.hpp"
#include "terminal/payment.hpp"
#include "terminal/port_discovery.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_connection.hpp"

namespace commands {

using core::Json;
using core::Result;

namespace {

constexpr const char* kNotStarted = "the program is still starting";

}  // namespace

void add_terminal_commands(core::CommandTable& table, Injected& in) {
  table.add({"connect_terminal", core::RunsOn::Task, [&in](const Json&) -> Result<Json> {
               const core::AppState* state = in.state.get();
               if (!state || !state->terminal) return core::fail(kNotStarted);
               auto version =
                   terminal::connect_terminal(state->data_dir, state->sdk_dir, *state->terminal);
               if (!version) return core::fail(version.error());
               return Json(*version);
             }});

  table.add({"terminal_pay", core::RunsOn::Task, [&in](const Json& args) -> Result<Json> {
               constexpr const char* command = "terminal_pay";
               auto amount = core::args::i64(args, "amount", command);
               if (!amount) return core::fail(amount.error());
               auto reference = core::args::string(args, "userReference", command);
               if (!reference) return core::fail(reference.error());
               auto method = core::args::payment_method(args, "method", command);
               if (!method) return core::fail(method.error());
               auto installments = core::args::u32(args, "installments", command);
               if (!installments) return core::fail(installments.error());

               const core::AppState* state = in.state.get();
               if (!state || !state->terminal) return core::fail(kNotStarted);
               auto outcome = terminal::terminal_pay(state->data_dir, state->sdk_dir,
                                                     *state->terminal, *amount, *reference,
                                                     *method, *installments);
               if (!outcome) return core::fail(outcome.error());
               return outcome->to_json();
             }});

  table.add({"terminal_refund", core::RunsOn::Task, [&in](const Json& args) -> Result<Json> {
               auto code = core::args::string(args, "transactionCode", "terminal_refund");
               if (!code) return core::fail(code.error());
               const core::AppState* state = in.state.get();
               if (!state || !state->terminal) return core::fail(kNotStarted);
               auto result = terminal::terminal_refund(state->data_dir, state->sdk_dir,
                                                       *state->terminal, *code);
               if (!result) return core::fail(result.error());
               return result->to_json();
             }});

  table.add({"cancel_terminal", core::RunsOn::Inline, [](const Json&) -> Result<Json> {
               terminal::cancel_terminal();
               return Json(nullptr);
             }});

  table.add({"list_ports", core::RunsOn::Inline, [](const Json&) -> Result<Json> {
               Json ports = Json::array();
               for (const auto& port : terminal::list_ports()) ports.push_back(port.to_json());
               return ports;
             }});
}

}  // namespace commands
