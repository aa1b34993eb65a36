// The user-interface module's entry, called by the executable once it holds
// the single-instance lock.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "build_config.hpp"
#include "session/accounts_config.hpp"
#include "shell/ui/app_shell.hpp"
#include "shell/startup_failure.hpp"
#include "shell/ui/scheme_handler.hpp"
#include "shell/ui_entry.hpp"

extern "C" Q_DECL_EXPORT int tarvo_ui_main(int argc, char** argv,
                                           const shell::LaunchContext* context) {
  int status = 1;
  try {
    // Still one thread, and no child started yet: the web engine's
    // processes and the sign-in browser must not inherit the client secret.
    session::settle_accounts_config();
    shell::register_page_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
