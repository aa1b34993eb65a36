#pragma once
// The running instance, put together on the user-interface thread.
//
//   assemble()  the command context (host, Pending, PendingChargeLink), the
//               command table and its dispatcher, the hand-over socket for
//               second launches
//   start()     once the event loop runs: scheme registration, data and SDK
//               folders, window "main" on the page, tray, AppState, the
//               window shown when nobody is signed in, start at logon, and
//               the link that started the program; the journal opened and
//               checked on the pool (commands/journal_ready.hpp), then its
//               leftovers settled there (money/money_desk.hpp)
//
// Nothing here reads or writes the journal on this thread: the money status
// for the tray and the page is read on the pool and shown here.
//
// Second launches that arrive before start() has returned wait in a queue.
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "commands/command_context.hpp"
#include "core/blocking_pool.hpp"
#include "core/dispatcher.hpp"
#include "base/result.hpp"
#include "shell/instance_key.hpp"
#include "shell/ui/qt_host.hpp"
#include "shell/ui_entry.hpp"

class QTimer;
class QWebChannel;

namespace commands { class JournalReady; }
namespace journal { class SaleJournal; }

namespace shell {

class Bridge;
class ForwardServer;
class MainWindow;
class PageSchemeHandler;
class Tray;

class AppShell : public QObject {
  Q_OBJECT
 public:
  explicit AppShell(const LaunchContext& context);
  ~AppShell() override;

  base::Status assemble();
  // The start-up procedure; a failure ends the event loop with status 1.
  void start();
  // Before the application object goes: the window, its page and the tray.
  void close_window();

 private:
  base::Status run_startup();
  base::Status create_window();
  void call(const QString& name, const QString& args_json, std::function<void(QString)> reply);
  void start_drag();
  void second_launch(const Forwarded& forwarded);
  void prepare_journal(std::shared_ptr<journal::SaleJournal> journal,
                       std::shared_ptr<commands::JournalReady> ready);
  void start_money_path();
  void run_outbox(bool reconcile);
  void publish_money_status();
  void show_money_status(const base::Json& status);

  static constexpr int kOutboxPeriod = 30'000;  // ms between the retries of what waits

  // How threads of the pool reach the user-interface thread while this
  // object lives.
  struct UiLink {
    std::mutex mutex;
    bool open = true;
    core::ShellHost* host = nullptr;
  };
  std::shared_ptr<UiLink> ui_link_ = std::make_shared<UiLink>();

  QStringList args_;
  QString server_name_;
  QtHost host_;
  commands::CommandContext command_context_;  // state is set by start()
  std::unique_ptr<core::BlockingPool> pool_;
  std::unique_ptr<core::Dispatcher> dispatcher_;
  core::Capability capability_;
  ForwardServer* forward_server_ = nullptr;
  PageSchemeHandler* scheme_handler_ = nullptr;
  Bridge* bridge_ = nullptr;
  QWebChannel* channel_ = nullptr;
  MainWindow* window_ = nullptr;
  Tray* tray_ = nullptr;
  QTimer* outbox_timer_ = nullptr;  // runs only while something awaits recording
  bool status_reading_ = false;  // a money status read runs on the pool
  bool status_again_ = false;    // and another is wanted after it
  bool started_ = false;
  std::vector<Forwarded> waiting_;
};

QIcon app_icon();

}  // namespace shell
