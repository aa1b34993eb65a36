#pragma once
// What the core needs from the windowing shell. The Qt shell implements it;
// tests use a recording fake. Every window request is posted: the calls
// return without waiting for the window to change.
#include <functional>
#include <string>

#include "base/json.hpp"

namespace core {

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // Window "main". Each request on a missing window does nothing.
  virtual bool has_main_window() const = 0;
  virtual void show_main_window() = 0;  // show, leave minimised, focus
  virtual void hide_main_window() = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual bool is_maximized() const = 0;
  virtual void set_maximized(bool on) = 0;

  // Sends an event to every listener of the page.
  virtual void emit_event(const std::string& name, const base::Json& payload) = 0;

  // Runs fn on the user-interface thread, later.
  virtual void post_to_ui(std::function<void()> fn) = 0;

  // Ends the event loop with the status.
  virtual void quit(int status) = 0;

  // The page's report that it is at rest (its idle screen, no flow, no
  // dialog) or no longer: a hidden page at rest may be frozen and then
  // discarded. Hosts without such a page ignore it.
  virtual void set_page_resting(bool /*resting*/) {}
};

}  // namespace core
