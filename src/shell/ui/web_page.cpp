#include "shell/ui/web_page.hpp"

#include <QDesktopServices>
#include <QTimer>

#include "shell/ui/scheme_handler.hpp"

namespace shell {
namespace {

// Stands in for a window the page asked to open: it never loads anything; it
// sends a web address to the system browser and goes away.
class ExternalOpener : public QWebEnginePage {
 public:
  ExternalOpener(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    QTimer::singleShot(30000, this, &QObject::deleteLater);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (is_web_address(url)) QDesktopServices::openUrl(url);
    deleteLater();
    return false;
  }
};

}  // namespace

bool is_web_address(const QUrl& url) {
  return url.isValid() && (url.scheme() == QLatin1String("http") ||
                           url.scheme() == QLatin1String("https"));
}

bool MainPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool) {
  if (is_page_url(url)) return true;
  if (type == NavigationTypeLinkClicked && is_web_address(url)) QDesktopServices::openUrl(url);
  return false;
}

QWebEnginePage* MainPage::createWindow(WebWindowType) {
  return new ExternalOpener(profile(), this);
}

}  // namespace shell
