// The card terminal's own commands: connecting it and listing the ports it
// may be on. Neither moves money (payments, refunds and their cancel are in
// commands/money_commands.cpp).
//
//   connect_terminal  (task)   loads the SDK and connects on the configured
//                              port, holding the terminal slot; the SDK's
//                              version or its error text
//   list_ports        (inline) the serial ports and paired devices found
#include "commands/command_table.hpp"
#include "commands/command_texts.hpp"
#include "terminal/port_discovery.hpp"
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

  table.add({"list_ports", core::RunsOn::Inline, [](const Json&) -> Result<Json> {
               Json ports = Json::array();
               for (const auto& port : terminal::list_ports()) ports.push_back(port.to_json());
               return ports;
             }});
}

}  // namespace commands
