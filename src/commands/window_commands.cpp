// The page's window buttons: hide (its minimise and close), full screen and
// maximise; and the page's report that it is at rest (set_page_resting),
// which lets the shell freeze and discard it while the window is hidden.
// The window is looked up at every call; without it each command does
// nothing and toggle_maximize answers false.
#include "commands/window_commands.hpp"

#include "commands/command_table.hpp"
#include "core/args.hpp"

namespace commands {

using base::Json;
using base::Result;

void fullscreen_operation(core::ShellHost& host, bool on) {
  if (!host.has_main_window()) return;
  host.set_fullscreen(on);
  host.emit_event("window-fullscreen", Json(on));
}

void add_window_commands(core::CommandTable& table, CommandContext& context) {
  table.add({"hide_window", core::RunsOn::Inline, [&context](const Json&) -> Result<Json> {
               if (!context.host) return nullptr;
               // A hidden window never comes back in full screen.
               fullscreen_operation(*context.host, false);
               if (context.host->has_main_window()) context.host->hide_main_window();
               return nullptr;
             }});

  table.add({"set_window_fullscreen", core::RunsOn::Inline, [&context](const Json& args) -> Result<Json> {
               auto on = core::args::boolean(args, "on", "set_window_fullscreen");
               if (!on) return base::fail(on.error());
               if (context.host) fullscreen_operation(*context.host, *on);
               return nullptr;
             }});

  table.add({"set_page_resting", core::RunsOn::Inline, [&context](const Json& args) -> Result<Json> {
               auto resting = core::args::boolean(args, "resting", "set_page_resting");
               if (!resting) return base::fail(resting.error());
               if (context.host) context.host->set_page_resting(*resting);
               return nullptr;
             }});

  table.add({"toggle_maximize", core::RunsOn::Inline, [&context](const Json&) -> Result<Json> {
               if (!context.host || !context.host->has_main_window()) return false;
               bool maximize = !context.host->is_maximized();
               context.host->set_maximized(maximize);
               return maximize;
             }});
}

}  // namespace commands
