#pragma once
// The commands and the main window's access list.
#include "commands/injected.hpp"
#include "core/command_table.hpp"

namespace commands {

// Each group adds its commands; the handlers capture `in` by reference.
void add_settings_commands(core::CommandTable& table, Injected& in);  // app_info, update_settings
void add_window_commands(core::CommandTable& table, Injected& in);    // hide_window, set_window_fullscreen, toggle_maximize
void add_link_commands(core::CommandTable& table, Injected& in);      // take_charge_link
void add_login_commands(core::CommandTable& table, Injected& in);     // login
void add_session_commands(core::CommandTable& table, Injected& in);   // logout, billing, organizations
void add_terminal_commands(core::CommandTable& table, Injected& in);  // connect_terminal, terminal_pay, terminal_refund, cancel_terminal, list_ports
void add_money_commands(core::CommandTable& table, Injected& in);     // money_status, record_sale, record_refund, retry_recording

core::CommandTable make_command_table(Injected& in);
core::Capability main_window_capability();

}  // namespace commands
