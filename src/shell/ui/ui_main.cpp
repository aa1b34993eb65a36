// The user-interface module's entries, called by the executable: the
// program's own, once it holds the single-instance lock and its data folder's
// lock; and the notice of a program that does not start.
#include <QApplication>
#include <QMessageBox>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "build_config.hpp"
#include "platform/process_guard.hpp"
#include "session/accounts_config.hpp"
#include "shell/ui/app_shell.hpp"
#include "shell/startup_failure.hpp"
#include "shell/ui/scheme_handler.hpp"
#include "shell/ui_entry.hpp"

namespace {

// The page is drawn in software: the engine's software compositor and Qt
// Quick's software scene graph. One mostly still page, full screen a few
// seconds per sale, gains nothing visible from the graphics card, while the
// graphics driver it would load stays in the process all day (about 25 MiB of
// a software GL driver on a machine without one). QT_QUICK_BACKEND set to
// another backend keeps the hardware path, as before.
constexpr char kQuickBackendVariable[] = "QT_QUICK_BACKEND";
constexpr char kSoftwareBackend[] = "software";

void choose_rendering() {
  const QByteArray chosen = qgetenv(kQuickBackendVariable);
  if (!chosen.isEmpty() && chosen != kSoftwareBackend) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return;
  }
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  platform::leave_graphics_driver_unloaded();
}

}  // namespace

extern "C" Q_DECL_EXPORT int tarvo_ui_main(int argc, char** argv,
                                           const shell::LaunchContext* context) {
  int status = 1;
  try {
    // Still one thread, and no child started yet: the web engine's
    // processes and the sign-in browser must not inherit the client secret.
    session::settle_accounts_config();
    shell::register_page_scheme();
    choose_rendering();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromUtf8(build::product_name));
    QApplication::setApplicationVersion(QString::fromUtf8(build::version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(build::app_id));

    // Never destroyed: a terminal operation may still run on one of its
    // worker threads when the program ends.
    auto* shell = new shell::AppShell(*context);
    if (auto assembled = shell->assemble(); !assembled) {
      return shell::report_startup_failure(assembled.error());
    }
    QTimer::singleShot(0, shell, &shell::AppShell::start);
    status = app.exec();
    // The page and the web engine are closed in order, so no engine process
    // outlives the program.
    shell->close_window();
  } catch (const std::exception& e) {
    return shell::report_startup_failure(e.what());
  }
  // Leave at once: worker threads are not waited for, and everything worth
  // keeping was written when it changed.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

extern "C" Q_DECL_EXPORT void tarvo_ui_notice(int argc, char** argv, const char* text) {
  try {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    platform::leave_graphics_driver_unloaded();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(build::product_name));
    QApplication::setWindowIcon(shell::app_icon());
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(build::product_name),
                    QString::fromUtf8(text), QMessageBox::Ok);
    box.exec();
  } catch (const std::exception&) {
    // The text is on the standard error already.
  }
}
