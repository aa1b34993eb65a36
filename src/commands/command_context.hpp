#pragma once
// Everything the shell injects into commands and handlers; the page never
// sends any of it. Built once by the shell, alive until the process ends.
#include <memory>

#include "core/app_state.hpp"
#include "core/charge_link.hpp"
#include "core/host.hpp"
#include "login/pending.hpp"

namespace commands {

struct Injected {
  core::ShellHost* host = nullptr;                      // the window, events, UI thread
  std::shared_ptr<login::Pending> pending;              // the sign-in in flight
  std::shared_ptr<core::PendingChargeLink> charge_link; // the waiting charge link
  std::shared_ptr<core::AppState> state;                // set during start-up
};

}  // namespace commands
