#pragma once
// The core's view of the shell (window "main", events, UI thread, exit),
// realised with Qt. Window requests return without waiting for the window.
#include <QPointer>
#include <QString>

#include "core/shell_host.hpp"

namespace shell {

class Bridge;
class MainWindow;
class PageRest;

class QtHost : public core::ShellHost {
 public:
  void attach(MainWindow* window, Bridge* bridge, PageRest* rest = nullptr);

  bool has_main_window() const override;
  void show_main_window() override;
  void hide_main_window() override;
  void set_fullscreen(bool on) override;
  bool is_maximized() const override;
  void set_maximized(bool on) override;
  void emit_event(const std::string& name, const base::Json& payload) override;
  void post_to_ui(std::function<void()> fn) override;
  void quit(int status) override;
  void set_page_resting(bool resting) override;

  // The page listens to `name` now (the bridge's report): an event held
  // while the page was away is sent.
  void page_listening(const QString& name);

 private:
  QPointer<MainWindow> window_;
  QPointer<Bridge> bridge_;
  QPointer<PageRest> rest_;
};

}  // namespace shell
