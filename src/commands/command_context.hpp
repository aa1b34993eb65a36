#pragma once
// What every command handler works with besides its arguments: the window,
// the sign-in in flight, the waiting charge link and the settings it
// carried, the application state and the pool for the work a link starts.
// The shell builds one CommandContext at start-up and keeps it until the
// process ends; the handlers capture it by reference when the table is built,
// and the page never sends any of it.
#include <memory>

#include "commands/app_state.hpp"
#include "commands/link_settings.hpp"
#include "core/blocking_pool.hpp"
#include "core/charge_link.hpp"
#include "core/shell_host.hpp"
#include "login/pending.hpp"

namespace commands {

struct CommandContext {
  core::ShellHost* host = nullptr;                      // the window, events, UI thread
  std::shared_ptr<login::Pending> pending;              // the sign-in in flight
  std::shared_ptr<core::PendingChargeLink> charge_link; // the waiting charge link
  std::shared_ptr<AppState> state;                      // set during start-up
  core::BlockingPool* pool = nullptr;                   // for work a link starts
  // The taken link's organisation and mode, until its charge is fetched.
  std::shared_ptr<LinkSettings> link_settings = std::make_shared<LinkSettings>();
};

// The money desk of `context.state`; null while the program starts.
inline money::MoneyDesk* money_desk(const CommandContext& context) {
  const AppState* state = context.state.get();
  return state ? state->money.get() : nullptr;
}

}  // namespace commands
