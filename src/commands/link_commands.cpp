// take_charge_link (inline): hands the waiting charge link to the page.
#include "commands/command_table.hpp"

namespace commands {

void add_link_commands(core::CommandTable& table, CommandContext& context) {
  auto take = [&context](const base::Json&) -> base::Result<base::Json> {
    std::optional<core::ChargeLink> link;
    if (context.charge_link) {
      // A broken lock reads as an empty slot.
      if (auto slot = context.charge_link->lock()) link = std::exchange(**slot, std::nullopt);
    }
    return link ? link->to_json() : base::Json(nullptr);
  };
  table.add({"take_charge_link", core::RunsOn::Inline, take});
}

}  // namespace commands
