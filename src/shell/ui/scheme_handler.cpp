/*
 * Serves the page's files from the program's built-in resources under :/page, for one custom
 * scheme and host. The scheme is registered as secure and CORS-enabled. page_url builds an address
 * and resource_for maps one back to a resource path, refusing any path that leaves the folder. The
 * handler answers GET requests only, with the file's bytes and a type chosen by suffix.
 */
#include "shell/ui/scheme_handler.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace shell {
namespace {

struct MimeEntry {
  const char* suffix;
  const char* type;
};

// Looked up by lower-case suffix; any suffix not listed is served as application/octet-stream.
constexpr MimeEntry kMimeTypes[] = {
    {"html", "text/html"},         {"js", "text/javascript"},   {"mjs", "text/javascript"},
    {"css", "text/css"},           {"json", "application/json"}, {"png", "image/png"},
    {"svg", "image/svg+xml"},      {"woff2", "font/woff2"},     {"woff", "font/woff"},
    {"ico", "image/x-icon"},
};

}  // namespace

void register_page_scheme() {
  QWebEngineUrlScheme scheme(kPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl page_url(const QString& path) {
  QUrl url;
  url.setScheme(QString::fromLatin1(kPageScheme));
  url.setHost(QString::fromLatin1(kPageHost));
  url.setPath(QLatin1Char('/') + path);
  return url;
}

// An address with a port or user info is not the page, even when the scheme and host match.
bool is_page_url(const QUrl& url) {
  return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String(kPageHost) &&
         url.port() == -1 && url.userInfo().isEmpty();
}

QString resource_for(const QUrl& url) {
  if (!is_page_url(url)) return {};
  QString path = url.path(QUrl::FullyDecoded);
  if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");
  // No way out of the page folder: ".." segments and backslashes are refused.
  const QString clean = QDir::cleanPath(path);
  // A path that cleanPath would change is refused: "/a/../b.js" cleans to "/b.js", and so do
  // "//b.js" and "/b.js/".
  if (clean != path || path.contains(QLatin1Char('\\')) || !path.startsWith(QLatin1Char('/')))
    return {};
  return QStringLiteral(":/page") + path;
}

QByteArray mime_type_for(const QString& path) {
  // Takes the text after the last dot, so "APP.JS" gives "js"; a name with no dot gives the whole
  // name.
  const QString suffix = path.section(QLatin1Char('.'), -1).toLower();
  for (const MimeEntry& e : kMimeTypes) {
    if (suffix == QLatin1String(e.suffix)) return e.type;
  }
  return "application/octet-stream";
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString resource = resource_for(job->requestUrl());
  // Parented to the job, the file is freed with the job, on failure too.
  auto* file = new QFile(resource, job);
  if (resource.isEmpty() || !file->open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Resources are stored compressed; readAll() hands out the plain bytes.
  auto* buffer = new QBuffer(job);
  // The whole file is read into a buffer owned by the job, which the engine reads the reply from.
  buffer->setData(file->readAll());
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime_type_for(resource), buffer);
}

}  // namespace shell
