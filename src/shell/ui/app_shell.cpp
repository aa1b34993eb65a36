#include "shell/ui/app_shell.hpp"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWindow>
#include <exception>

#include "commands/command_table.hpp"
#include "commands/journal_ready.hpp"
#include "commands/link_handlers.hpp"
#include "journal/sale_journal.hpp"
#include "login/pending.hpp"
#include "money/money_desk.hpp"
#include "money/money_texts.hpp"
#include "platform/paths.hpp"
#include "platform/process_guard.hpp"
#include "platform/registration.hpp"
#include "session/session_store.hpp"
#include "shell/ui/bridge.hpp"
#include "shell/ui/day_report_print.hpp"
#include "shell/startup_failure.hpp"
#include "shell/ui/forward_server.hpp"
#include "shell/ui/main_window.hpp"
#include "shell/ui/page_rest.hpp"
#include "shell/ui/scheme_handler.hpp"
#include "shell/ui/tray.hpp"
#include "shell/ui/web_page.hpp"
#include "terminal/terminal_slot.hpp"

namespace shell {
namespace {

std::vector<std::string> to_std(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(list.size()));
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

QString envelope(const core::Reply& reply) {
  base::Json out = base::Json::object();
  out[reply.ok ? "ok" : "error"] = reply.value;
  return QString::fromStdString(out.dump(-1, ' ', false, base::Json::error_handler_t::replace));
}

// The URL-scheme facility's reading of a command line: a link of ours as the
// only argument goes to the handler for opened addresses.
void pass_current_link(commands::CommandContext& context, const QStringList& args) {
  if (const auto link = commands::current_link_from_args(to_std(args))) {
    commands::handle_opened_urls(context, {*link});
  }
}

}  // namespace

QIcon app_icon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

AppShell::AppShell(const LaunchContext& context)
    : args_(context.args), server_name_(context.server_name) {
  ui_link_->host = &host_;
}

AppShell::~AppShell() {
  std::lock_guard lock(ui_link_->mutex);
  ui_link_->open = false;
}

base::Status AppShell::assemble() {
  command_context_.host = &host_;
  command_context_.pending = login::make_pending();
  command_context_.charge_link = std::make_shared<core::PendingChargeLink>();
  pool_ = core::make_thread_pool();
  command_context_.pool = pool_.get();
  capability_ = commands::main_window_capability();
  core::CommandTable table = commands::make_command_table(command_context_);
  add_day_report_commands(table, capability_, command_context_, [this]() -> QWidget* { return window_; });
  dispatcher_ = std::make_unique<core::Dispatcher>(std::move(table), capability_, *pool_, host_);
  forward_server_ = new ForwardServer(
      server_name_, [this](const Forwarded& f) { second_launch(f); }, this);
  return forward_server_->listen();
}

void AppShell::start() {
  base::Status status;
  try {
    status = run_startup();
  } catch (const std::exception& e) {
    status = base::fail(e.what());
  }
  if (!status) {
    QCoreApplication::exit(report_startup_failure(status.error()));
    return;
  }
  started_ = true;
  std::vector<Forwarded> waiting;
  waiting.swap(waiting_);
  for (const Forwarded& f : waiting) second_launch(f);
}

void AppShell::close_window() {
  host_.attach(nullptr, nullptr);
  delete tray_;
  tray_ = nullptr;
  delete window_;
  window_ = nullptr;
}

base::Status AppShell::run_startup() {
  const auto executable = platform::executable_path();
  if (!executable) return base::fail(executable.error());
  const auto roots = platform::user_roots();
  if (!roots) return base::fail(roots.error());
  if (auto registered = platform::register_url_scheme(*roots, *executable); !registered) {
    return base::fail(registered.error());
  }

  const auto data_dir = platform::data_dir();
  if (!data_dir) return base::fail(data_dir.error());
  const std::filesystem::path sdk_dir = platform::sdk_dir_for(executable);

  if (auto made = create_window(); !made) return made;
  tray_ = new Tray(host_, QApplication::windowIcon(), this);

  auto store = session::SessionStore::load(*data_dir);
  auto state = std::make_shared<commands::AppState>();
  state->data_dir = *data_dir;
  state->sdk_dir = sdk_dir;
  state->session = store;
  state->terminal = std::make_shared<terminal::TerminalSlot>();
  const auto sale_journal = journal::SaleJournal::open(*data_dir);
  state->money = std::make_shared<money::MoneyDesk>(*data_dir, sdk_dir, state->terminal,
                                                    sale_journal, store);
  state->journal_ready = std::make_shared<commands::JournalReady>();
  // Pool threads may outlive this object (a payment ending after quit): they
  // reach it only through `ui_link_`, which the destructor closes.
  state->money->on_change([link = ui_link_, self = QPointer<AppShell>(this)] {
    std::lock_guard lock(link->mutex);
    if (!link->open) return;
    link->host->post_to_ui([self] {
      if (self) self->publish_money_status();
    });
  });
  command_context_.state = state;
  prepare_journal(sale_journal, state->journal_ready);
  start_money_path();

  if (!store->current_user()) host_.show_main_window();

  // Neither start at logon nor the link that started us can stop start-up.
  try {
    const auto autostart = platform::autostart_enabled(*roots);
    if (!autostart || !*autostart) (void)platform::enable_autostart(*roots, *executable);
  } catch (const std::exception&) {
    // Ignored: the program runs the same without start at logon.
  }
  try {
    pass_current_link(command_context_, args_);
  } catch (const std::exception&) {
    // Ignored: a link that cannot be taken leaves the program running without it.
  }
  return {};
}

base::Status AppShell::create_window() {
  QApplication::setWindowIcon(app_icon());
  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
  scheme_handler_ = new PageSchemeHandler(this);
  profile->installUrlSchemeHandler(kPageScheme, scheme_handler_);

  auto* page = new MainPage(profile, this);
  bridge_ = new Bridge(
      [this](const QString& name, const QString& args, std::function<void(QString)> reply) {
        call(name, args, std::move(reply));
      },
      [this] { start_drag(); }, [this](const QString& name) { host_.page_listening(name); },
      this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("shell"), bridge_);
  page->setWebChannel(channel_);
  // The web channel's client, Qt's own, is put into the page before its first
  // script runs; the page then asks for no file before it is loaded.
  QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!client.open(QIODevice::ReadOnly)) return base::fail("the web channel client is missing");
  QWebEngineScript channel_client;
  channel_client.setName(QStringLiteral("qwebchannel"));
  channel_client.setSourceCode(QString::fromUtf8(client.readAll()));
  channel_client.setInjectionPoint(QWebEngineScript::DocumentCreation);
  channel_client.setWorldId(QWebEngineScript::MainWorld);
  channel_client.setRunsOnSubFrames(false);
  page->scripts().insert(channel_client);

  window_ = new MainWindow(page);
  if (!window_->view()) return base::fail("the window could not be created");
  auto* rest = new PageRest(page, window_, [this] {
    const auto state = command_context_.state;
    return state && state->money && state->money->busy();
  }, this);
  host_.attach(window_, bridge_, rest);
  page->load(page_url(QStringLiteral("index.html")));
  // Start-up leaves some megabytes of freed heap behind; a program that then
  // waits all day in the tray gives them back once its page is up.
  connect(page, &QWebEnginePage::loadFinished, this, [] { platform::give_back_free_memory(); },
          Qt::SingleShotConnection);
  return {};
}

void AppShell::call(const QString& name, const QString& args_json,
                    std::function<void(QString)> reply) {
  const bool trusted = window_ && is_page_url(window_->view()->page()->url());
  try {
    dispatcher_->dispatch("main", trusted, name.toStdString(), args_json.toStdString(),
                          [reply](core::Reply r) { reply(envelope(r)); });
  } catch (const std::exception& e) {
    reply(envelope(core::Reply::failure(e.what())));
  }
}

void AppShell::start_drag() {
  if (!window_ || !is_page_url(window_->view()->page()->url())) return;
  if (!capability_.grants("core:window:allow-start-dragging")) return;
  if (QWindow* handle = window_->windowHandle()) handle->startSystemMove();
}

// The journal's leftovers are settled on the pool, never on this thread,
// once the page has loaded:
// entries in doubt against the terminal's last sale, then the recording of
// every approved sale and refund; then again every kOutboxPeriod while
// something waits (a record, a doubt the terminal may now tell, a journal
// that could not be used a moment ago: each tick reads it again), and on
// each new link. With nothing waiting the timer stands still: a program
// waiting in the tray wakes for nothing.
void AppShell::start_money_path() {
  outbox_timer_ = new QTimer(this);
  outbox_timer_->setTimerType(Qt::VeryCoarseTimer);
  connect(outbox_timer_, &QTimer::timeout, this, [this] { run_outbox(false); });
  publish_money_status();
  // After the page's first load, so that connecting to the terminal and
  // writing the journal do not compete with the window's start.
  connect(window_->view()->page(), &QWebEnginePage::loadFinished, this,
          [this] { run_outbox(true); }, Qt::SingleShotConnection);
}

void AppShell::run_outbox(bool reconcile) {
  const auto state = command_context_.state;
  if (!state || !state->money) return;
  try {
    // At start every waiting record is tried at once, whatever its backoff.
    pool_->spawn([state, reconcile] {
      if (state->journal_ready) state->journal_ready->wait();
      bool settle = reconcile;
      if (!reconcile) {
        // Unread counts: the pass tries again (and meets the journal's
        // problem while it lasts).
        const auto counts = state->money->journal().counts();
        settle = !counts || counts->in_doubt > 0;
        const bool signed_in = state->session && state->session->current_user();
        const bool to_record = !counts || counts->awaiting_recording > 0;
        if (!settle && !(to_record && signed_in)) return;
      }
      if (settle) state->money->reconcile_open();
      state->money->record_due(reconcile);
    });
  } catch (const std::exception&) {
    // No thread to spare now: the next tick tries again.
  }
}

// The journal's start, on the pool; the page says it is getting ready until
// the first money status reaches it (commands/journal_ready.hpp).
void AppShell::prepare_journal(std::shared_ptr<journal::SaleJournal> journal,
                               std::shared_ptr<commands::JournalReady> ready) {
  try {
    pool_->spawn([journal, ready] { commands::prepare_journal(*journal, *ready); });
  } catch (const std::exception&) {
    // No thread to spare: the first command that reads the journal opens it.
    ready->open();
  }
}

// The status is read on the pool (it reads the journal) and shown here. One
// read at a time: a change while one runs asks for one more read after it.
void AppShell::publish_money_status() {
  const auto state = command_context_.state;
  if (!state || !state->money) return;
  if (status_reading_) {
    status_again_ = true;
    return;
  }
  status_reading_ = true;
  try {
    pool_->spawn([state, link = ui_link_, self = QPointer<AppShell>(this)] {
      if (state->journal_ready) state->journal_ready->wait();
      base::Json status;
      try {
        status = state->money->status();
      } catch (const std::exception&) {
        status = nullptr;  // shown at the next change
      }
      std::lock_guard lock(link->mutex);
      if (!link->open) return;
      link->host->post_to_ui([self, status = std::move(status)] {
        if (self) self->show_money_status(status);
      });
    });
  } catch (const std::exception&) {
    status_reading_ = false;  // no thread to spare: the next change tries again
  }
}

void AppShell::show_money_status(const base::Json& status) {
  status_reading_ = false;
  if (status.is_object()) {
    journal::Counts counts;
    counts.awaiting_recording = status.value("awaiting_recording", 0);
    counts.in_doubt = status.value("in_doubt", 0);
    if (tray_) {
      tray_->set_status(QString::fromStdString(money::texts::status_lines(counts)));
      tray_->set_attention(counts.awaiting_recording > 0 || counts.in_doubt > 0);
    }
    if (outbox_timer_) {
      // Something waits (a record, a doubt, the journal's problem): the
      // outbox's pass tries again on its gentle schedule.
      const bool waiting = counts.awaiting_recording > 0 || counts.in_doubt > 0 ||
                           !status.value("journal_problem", base::Json()).is_null();
      if (!waiting) {
        outbox_timer_->stop();
      } else if (!outbox_timer_->isActive()) {
        outbox_timer_->start(kOutboxPeriod);
      }
    }
    host_.emit_event("money-status", status);
  }
  if (status_again_) {
    status_again_ = false;
    publish_money_status();
  }
}

void AppShell::second_launch(const Forwarded& forwarded) {
  if (!started_) {
    waiting_.push_back(forwarded);
    return;
  }
  try {
    pass_current_link(command_context_, forwarded.args);
    commands::handle_second_launch(command_context_, to_std(forwarded.args));
    run_outbox(false);
  } catch (const std::exception&) {
    // One bad hand-over must not end the running instance.
  }
}

}  // namespace shell
