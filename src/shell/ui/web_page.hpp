#pragma once
// The web page of the window "main": it stays on the program's own origin.
// Links to the web (http, https) open in the system browser; every other
// navigation and every new window is refused.
#include <QWebEnginePage>

namespace shell {

class MainPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

// True for addresses handed to the system browser.
bool is_web_address(const QUrl& url);

}  // namespace shell
