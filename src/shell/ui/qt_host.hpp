#pragma once
// The core's view of the shell (window "main", events, UI thread, exit),
// realised with Qt. Window requests return without waiting for the window.
#include <QPointer>

#include "core/shell_host.hpp"

namespace shell {

class Bridge;
class MainWindow;

class QtHost : public core::ShellHost {
 public:
  void attach(MainWindow* window, Bridge* bridge);

  bool has_main_window() const override;
  void show_main_window() override;
  void hide_main_window() override;
  void set_fullscreen(bool on) override;
  bool is_maximized() const override;
  void set_maximized(bool on) override;
  void emit_event(const std::string& name, const base::Json& payload) override;
  void post_to_ui(std::function<void()> fn) override;
  void quit(int status) override;

 private:
  QPointer<MainWindow> window_;
  QPointer<Bridge> bridge_;
};

}  // namespace shell
