#pragma once
// The one window, "main": frameless, hidden at start, the page filling it.
// Closing it hides it; minimising it restores it and hides it, so it lives
// in the tray and never on the taskbar.
#include <QWidget>

class QWebEngineView;

namespace shell {

class MainPage;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(MainPage* page);
  QWebEngineView* view() const { return view_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWebEngineView* view_;
};

}  // namespace shell
