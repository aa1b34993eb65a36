#pragma once
// The page's own origin, tarvo://app/, served from the resources packed into
// the executable (":/page/..."). Nothing is read from disk.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace shell {

inline constexpr const char* kPageScheme = "tarvo";
inline constexpr const char* kPageHost = "app";

// Registers the scheme with the web engine; must run before the application
// object exists.
void register_page_scheme();

QUrl page_url(const QString& path);  // tarvo://app/<path>
bool is_page_url(const QUrl& url);    // on tarvo://app/

// The resource path for a request path, or empty when it is not one of ours.
QString resource_for(const QUrl& url);
QByteArray mime_type_for(const QString& path);

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace shell
