#include "shell/ui/qt_host.hpp"

#include <QCoreApplication>
#include <QThread>

#include "shell/ui/bridge.hpp"
#include "shell/ui/main_window.hpp"

namespace shell {

void QtHost::attach(MainWindow* window, Bridge* bridge) {
  window_ = window;
  bridge_ = bridge;
}

bool QtHost::has_main_window() const { return !window_.isNull(); }

void QtHost::show_main_window() {
  if (!window_) return;
  window_->show();
  if (window_->isMinimized()) {
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  }
  window_->raise();
  window_->activateWindow();
}

void QtHost::hide_main_window() {
  if (window_) window_->hide();
}

// Changes only the full-screen flag, so a hidden window stays hidden and a
// maximised one comes back maximised.
void QtHost::set_fullscreen(bool on) {
  if (!window_) return;
  const Qt::WindowStates state = window_->windowState();
  window_->setWindowState(on ? (state | Qt::WindowFullScreen) : (state & ~Qt::WindowFullScreen));
}

bool QtHost::is_maximized() const { return window_ && window_->isMaximized(); }

void QtHost::set_maximized(bool on) {
  if (!window_) return;
  const Qt::WindowStates state = window_->windowState();
  window_->setWindowState(on ? (state | Qt::WindowMaximized) : (state & ~Qt::WindowMaximized));
}

void QtHost::emit_event(const std::string& name, const base::Json& payload) {
  const QString event_name = QString::fromStdString(name);
  const QString text = QString::fromStdString(
      payload.dump(-1, ' ', false, base::Json::error_handler_t::replace));
  auto send = [bridge = bridge_, event_name, text] {
    if (bridge) emit bridge->event(event_name, text);
  };
  if (QThread::currentThread() == qApp->thread()) {
    send();
  } else {
    QMetaObject::invokeMethod(qApp, send, Qt::QueuedConnection);
  }
}

void QtHost::post_to_ui(std::function<void()> fn) {
  QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

void QtHost::quit(int status) { QCoreApplication::exit(status); }

}  // namespace shell
