// The yardstick for the program's cold start and memory: a web view on a
// one-line page, in the same engine and with the same settings, nothing else.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1180, 780);
  view.setHtml(QStringLiteral("<!doctype html><html><head><title>bare</title></head>"
                              "<body><p>bare page</p></body></html>"));
  view.show();
  return app.exec();
}
