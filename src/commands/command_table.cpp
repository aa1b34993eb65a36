#include "commands/command_table.hpp"

namespace commands {

core::CommandTable make_command_table(CommandContext& context) {
  core::CommandTable table;
  add_settings_commands(table, context);
  add_window_commands(table, context);
  add_link_commands(table, context);
  add_login_commands(table, context);
  add_session_commands(table, context);
  add_terminal_commands(table, context);
  add_money_commands(table, context);
  add_journal_commands(table, context);
  // Each further command group is added here, one line per group.
  return table;
}

core::Capability main_window_capability() {
  core::Capability capability;
  capability.window = "main";
  for (const char* command :
       {"acknowledge_journal_problem", "app_info", "billing", "cancel_terminal",
        "connect_terminal", "hide_window", "journal_today", "list_ports", "login", "logout",
        "money_status", "organizations", "record_refund", "record_sale", "resolve_doubt",
        "retry_recording", "set_page_resting", "set_window_fullscreen", "take_charge_link",
        "terminal_pay", "terminal_refund", "toggle_maximize", "update_settings"}) {
    capability.permissions.insert(core::allow_permission(command));
  }
  // The shell's own modules: their default sets, the title bar's window drag
  // and the query of the link that started the program.
  for (const char* permission :
       {"core:default", "core:app:default", "core:event:default", "core:image:default",
        "core:menu:default", "core:path:default", "core:resources:default", "core:tray:default",
        "core:webview:default", "core:window:default",
        "core:window:allow-internal-toggle-maximize", "core:window:allow-start-dragging",
        "deep-link:allow-get-current"}) {
    capability.permissions.insert(permission);
  }
  return capability;
}

}  // namespace commands
