#pragma once
// A ShellHost that writes every window request and event into one log, in
// the order they happen.
#include <string>
#include <vector>

#include "core/shell_host.hpp"

namespace link_test {

class RecordingHost : public core::ShellHost {
 public:
  std::vector<std::string> log;
  bool window = true;

  bool has_main_window() const override { return window; }
  void show_main_window() override { log.push_back("show"); }
  void hide_main_window() override { log.push_back("hide"); }
  void set_fullscreen(bool on) override { log.push_back(on ? "fullscreen on" : "fullscreen off"); }
  bool is_maximized() const override { return false; }
  void set_maximized(bool) override {}
  void emit_event(const std::string& name, const base::Json& payload) override {
    log.push_back(name + " " + payload.dump());
  }
  void post_to_ui(std::function<void()> fn) override { fn(); }
  void quit(int) override {}
};

}  // namespace link_test
