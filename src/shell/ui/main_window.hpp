#pragma once
// The one window, "main": frameless, hidden at start, the page filling it.
// Closing it hides it; minimising it restores it and hides it, so it lives
// in the tray and never on the taskbar. Without a system frame, thin strips
// along its edges and corners (over the page) let the window manager resize
// it; they are away while it is full screen or maximised.
#include <QWidget>
#include <vector>

class QWebEngineView;

namespace shell {

class MainPage;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(MainPage* page);
  QWebEngineView* view() const { return view_; }
  // Hands the keyboard to the page: its engine is told again that it has
  // the focus, which a page frozen while the window was hidden missed.
  void focus_page();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place_grips();

  QWebEngineView* view_;
  std::vector<QWidget*> grips_;
};

}  // namespace shell
