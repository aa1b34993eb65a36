// The yardstick for the program's cold start and memory: a web view on a
// one-line page, in the same engine and with the same settings, nothing else.
//
// With --through-scheme the same one-line page comes through a scheme handler
// of its own and its text is put in by one module script: the least any page
// built like the program's (served from the executable, drawn by script) pays.
//
// With --hidden the view is created and loads its page but is never shown: the
// program's state in the tray when it starts signed in at logon. The options
// combine, in any order.
#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstring>

namespace {

constexpr char kScheme[] = "bare";

class PageHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* body = new QBuffer(job);
    body->setData(
        "<!doctype html><html><head><title>bare</title></head><body>"
        "<script type=\"module\">const p = document.createElement('p');"
        "p.textContent = 'bare page'; document.body.append(p);</script></body></html>");
    body->open(QIODevice::ReadOnly);
    job->reply("text/html", body);
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool through_scheme = false;
  bool hidden = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--through-scheme") == 0) through_scheme = true;
    if (std::strcmp(argv[i], "--hidden") == 0) hidden = true;
  }
  if (through_scheme) {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1180, 780);
  if (through_scheme) {
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kScheme, new PageHandler(&app));
    view.load(QUrl(QStringLiteral("bare://page/")));
  } else {
    view.setHtml(QStringLiteral("<!doctype html><html><head><title>bare</title></head>"
                                "<body><p>bare page</p></body></html>"));
  }
  if (!hidden) view.show();
  return app.exec();
}
