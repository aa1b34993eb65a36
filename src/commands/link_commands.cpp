// take_charge_link (inline): hands the waiting charge link to the page, and
// holds the organisation and mode it carried for its charge (link_settings.hpp).
#include "commands/command_table.hpp"
#include "commands/command_texts.hpp"

namespace commands {

void add_link_commands(core::CommandTable& table, CommandContext& context) {
  auto take = [&context](const base::Json&) -> base::Result<base::Json> {
    std::optional<core::ChargeLink> link;
    if (context.charge_link) {
      // A broken lock reads as an empty slot.
      if (auto slot = context.charge_link->lock()) link = std::exchange(**slot, std::nullopt);
    }
    if (!link) return base::Json(nullptr);
    if (!context.link_settings->hold(*link)) return base::fail(core::tr(kInvalidOrganisation));
    return link->to_json();
  };
  table.add({"take_charge_link", core::RunsOn::Inline, take});
}

}  // namespace commands
