#pragma once
// The commands and the main window's access list.
#include "commands/command_context.hpp"
#include "core/command_table.hpp"
#include "core/dispatcher.hpp"

namespace commands {

// Each group adds its commands; the handlers capture `context` by reference.
void add_settings_commands(core::CommandTable& table, CommandContext& context);  // app_info, update_settings
void add_window_commands(core::CommandTable& table, CommandContext& context);    // hide_window, set_window_fullscreen, toggle_maximize, set_page_resting
void add_link_commands(core::CommandTable& table, CommandContext& context);      // take_charge_link
void add_login_commands(core::CommandTable& table, CommandContext& context);     // login
void add_session_commands(core::CommandTable& table, CommandContext& context);   // logout, billing, organizations
void add_terminal_commands(core::CommandTable& table, CommandContext& context);  // connect_terminal, list_ports
void add_money_commands(core::CommandTable& table, CommandContext& context);     // terminal_pay, terminal_refund, cancel_terminal, record_sale, record_refund, retry_recording
void add_journal_commands(core::CommandTable& table, CommandContext& context);   // money_status, journal_today, resolve_doubt, acknowledge_journal_problem

core::CommandTable make_command_table(CommandContext& context);
core::Capability main_window_capability();

}  // namespace commands
