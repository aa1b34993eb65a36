// app_info and update_settings: the page's view of the shell and its one way
// to change the stored settings. Both answer at once on the user-interface
// thread, also while a terminal operation holds the terminal slot.
#include "commands/command_table.hpp"
#include "commands/command_texts.hpp"
#include "core/args.hpp"
#include "core/settings.hpp"
#include "core/texts.hpp"
#include "session/session_store.hpp"
#include "terminal/terminal_slot.hpp"

namespace commands {

using base::Json;
using base::Result;

void add_settings_commands(core::CommandTable& table, CommandContext& context) {
  table.add({"app_info", core::RunsOn::Inline, [&context](const Json&) -> Result<Json> {
               const AppState* state = context.state.get();
               Json user = nullptr;
               if (state && state->session) {
                 if (auto record = state->session->current_user()) user = record->to_json();
               }
               core::Settings settings =
                   state ? core::load_settings(state->data_dir) : core::Settings{};
               if (auto held = context.link_settings->held()) {
                 settings = with_link_settings(std::move(settings), *held);
               }
               bool connected = state && state->terminal && state->terminal->connected();
               return Json{{"user", std::move(user)},
                           {"settings", settings.stored_json()},
                           {"sdk_supported", true},
                           {"connected", connected}};
             }});

  table.add({"update_settings", core::RunsOn::Inline, [&context](const Json& args) -> Result<Json> {
               auto patch = core::args::settings_patch(args, "patch", "update_settings");
               if (!patch) return base::fail(patch.error());
               const AppState* state = context.state.get();
               if (!state) return base::fail(core::tr(kStillStarting));

               // An organisation travels in a header of every billing
               // request: one with control characters would break them all.
               if (patch->org_id && !core::is_valid_org_id(*patch->org_id)) {
                 return base::fail(core::tr(kInvalidOrganisation));
               }
               core::Settings settings = core::apply_patch(core::load_settings(state->data_dir), *patch);
               // Saved first: an operation waiting for the terminal connects
               // after the unload below, and must find the new port.
               if (auto saved = core::save_settings(state->data_dir, settings); !saved) {
                 return base::fail(saved.error());
               }
               // The operator's own choice of organisation or mode ends what a link held.
               if (patch->org_id || patch->mode) context.link_settings->end();
               // Choosing a port always forces a fresh connection; while a
               // terminal operation runs, the unload happens as it ends.
               if (patch->com_port && state->terminal) {
                 if (auto unloaded = state->terminal->unload_when_free(); !unloaded) {
                   return base::fail(unloaded.error());
                 }
               }
               return settings.stored_json();
             }});
}

}  // namespace commands
