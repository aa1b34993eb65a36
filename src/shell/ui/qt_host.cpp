#include "shell/ui/qt_host.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "shell/ui/bridge.hpp"
#include "shell/ui/main_window.hpp"
#include "shell/ui/page_rest.hpp"

namespace shell {

void QtHost::attach(MainWindow* window, Bridge* bridge, PageRest* rest) {
  window_ = window;
  bridge_ = bridge;
  rest_ = rest;
}

bool QtHost::has_main_window() const { return !window_.isNull(); }

void QtHost::show_main_window() {
  if (!window_) return;
  if (rest_) rest_->wake();
  window_->show();
  if (window_->isMinimized()) {
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  }
  window_->raise();
  window_->activateWindow();
  // The keys of the operator who clicked the link reach the page without a
  // click: now, and once more after the events of the showing (the window
  // manager's activation, the page woken from its rest) have run.
  window_->focus_page();
  QTimer::singleShot(0, window_, [window = window_] {
    if (window) window->focus_page();
  });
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
  // An event wakes a frozen page. An event that a discarded page, or one
  // loading again, cannot hear is held until it listens; a discarded page is
  // woken only by what shows the window (a link, the tray), and reads the
  // state the other events carry when it loads again.
  auto send = [bridge = bridge_, rest = rest_, event_name, text] {
    if (rest) {
      if (rest->hold(event_name, text)) return;
      rest->wake();
    }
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

void QtHost::set_page_resting(bool resting) {
  if (rest_) rest_->set_resting(resting);
}

void QtHost::page_listening(const QString& name) {
  if (!rest_ || !bridge_) return;
  rest_->listening(name, [bridge = bridge_](const QString& event_name, const QString& text) {
    if (bridge) emit bridge->event(event_name, text);
  });
}

}  // namespace shell
