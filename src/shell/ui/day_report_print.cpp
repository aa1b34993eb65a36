/*
 * Adds the two day-report commands, save and print, which run as pool tasks and need the window's
 * thread for all rendering and printing. run_on_ui posts a job to that thread and blocks the pool
 * thread on a Handoff until the job answers or the wait runs out. PdfJob loads the page's HTML
 * into a hidden page and prints it to one PDF per layout. PrintJob shows the print dialog and then
 * prints the HTML on the printer the user chose. Saving writes two CSVs from the money desk's own
 * reading of the day and the two PDFs into the Documents folder.
 */
#include "shell/ui/day_report_print.hpp"

#include <QDir>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/args.hpp"
#include "core/texts.hpp"
#include "money/day_report.hpp"
#include "money/money_desk.hpp"
#include "platform/file_write.hpp"

namespace shell {

using base::Json;
using base::Result;

namespace {

// How long a pool thread waits for the window thread's answer. The print wait also covers the
// print dialog, which stays open until the user answers it.
constexpr auto kRenderWait = std::chrono::seconds(90);
constexpr auto kPrintWait = std::chrono::hours(4);
// setHtml takes a document of up to 2 MB once percent-encoded; the page's
// report of a busy day is a few hundred kilobytes.
constexpr qsizetype kLongestHtml = 1'500'000;
// Millimetres. The roll page is 80 wide and 297 long, with 3 mm margins against A4's 12.
constexpr qreal kA4MarginMm = 12;
constexpr qreal kRollWidthMm = 80;
constexpr qreal kRollLengthMm = 297;
constexpr qreal kRollMarginMm = 3;
// Saved files are named this prefix, the day, then ".csv", "-totals.csv", "-a4.pdf" or
// "-80mm.pdf".
constexpr const char* kFilePrefix = "tarvo-pos-day-";

// The texts of this file.
constexpr core::Text kNotStarted{"O app ainda está iniciando.", "The app is still starting."};
constexpr core::Text kNoReport{"A página não mandou o relatório.", "The page sent no report."};
constexpr core::Text kTooLarge{"O relatório é grande demais para um PDF.",
                               "The report is too large for a PDF."};
constexpr core::Text kBadLanguage{"Idioma do relatório desconhecido.", "Unknown report language."};
constexpr core::Text kRenderFailed{"Não foi possível gerar o PDF do relatório.",
                                   "Couldn't make the report's PDF."};
constexpr core::Text kNoWindow{"A janela do app não está aberta.", "The app's window isn't open."};
constexpr core::Text kTooSlow{"O relatório demorou demais para ficar pronto.",
                              "The report took too long to get ready."};
constexpr core::Text kNoDocuments{"Não foi possível achar ou criar a pasta Documentos.",
                                  "Couldn't find or make the Documents folder."};
constexpr core::Text kSaveFailed{"Não foi possível salvar ", "Couldn't save "};
constexpr core::Text kPrintFailed{"A impressão não foi concluída.", "The report wasn't printed."};

// One answer from the window's thread to a waiting pool thread; the first
// answer counts, a late one (after the wait gave up) is dropped.
template <typename T>
class Handoff {
 public:
  // Only the first answer sets the promise, since a second set_value would throw. A job that ends
  // after run_on_ui gave up still answers through its shared Handoff and is ignored.
  void answer(Result<T> value) {
    std::lock_guard lock(mutex_);
    if (answered_) return;
    answered_ = true;
    promise_.set_value(std::move(value));
  }
  // A std::promise yields its future once, so run_on_ui takes it before it posts the job.
  std::future<Result<T>> future() { return promise_.get_future(); }

 private:
  std::mutex mutex_;
  bool answered_ = false;
  std::promise<Result<T>> promise_;
};

// Called from pool tasks. It blocks the calling thread until the job started on the window's
// thread answers through the handoff, or until `wait` passes.
template <typename T, typename Duration>
Result<T> run_on_ui(core::ShellHost* host, Duration wait,
                    std::function<void(std::shared_ptr<Handoff<T>>)> start) {
  if (!host) return base::fail(core::tr(kNoWindow));
  auto handoff = std::make_shared<Handoff<T>>();
  auto future = handoff->future();
  host->post_to_ui([handoff, start = std::move(start)] {
    try {
      start(handoff);
    } catch (const std::exception& e) {
      // A throwing start becomes an answer, so the waiter gets the error at once rather than
      // waiting out the whole timeout.
      handoff->answer(base::fail(e.what()));
    }
  });
  // On timeout the job may still be running; its later answer is dropped by Handoff.
  if (future.wait_for(wait) != std::future_status::ready) return base::fail(core::tr(kTooSlow));
  return future.get();
}

// A page of its own for the report: a profile that keeps nothing, no
// JavaScript, no address.
QWebEnginePage* report_page(QWebEngineProfile* profile, QObject* parent) {
  // JavaScript and automatic image loading are off, so the report renders from its HTML alone.
  auto* page = new QWebEnginePage(profile, parent);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
  return page;
}

// The report's HTML made into one PDF per layout, on the window's thread.
class PdfJob : public QObject {
 public:
  using Done = std::function<void(Result<std::vector<QByteArray>>)>;

  // The PDFs are made one after another: each printToPdf callback calls next() for the following
  // layout. A failed load ends the job with kRenderFailed.
  PdfJob(const QString& html, std::vector<QPageLayout> layouts, Done done)
      : layouts_(std::move(layouts)), done_(std::move(done)) {
    profile_ = new QWebEngineProfile(this);  // no storage name: off the record
    page_ = report_page(profile_, this);
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
      if (!ok) return finish(base::fail(core::tr(kRenderFailed)));
      next();
    });
    page_->setHtml(html, QUrl(QStringLiteral("about:blank")));
  }

 private:
  void next() {
    // With two layouts, finish comes on the third call, after two PDFs have been collected in
    // layout order.
    if (pdfs_.size() == layouts_.size()) return finish(std::move(pdfs_));
    // The PDF callback may come after the job has gone; the QPointer then reads null.
    QPointer<PdfJob> self(this);
    page_->printToPdf(
        [self](const QByteArray& pdf) {
          if (!self) return;
          // printToPdf reports a failed print with an empty byte array.
          if (pdf.isEmpty()) return self->finish(base::fail(core::tr(kRenderFailed)));
          self->pdfs_.push_back(pdf);
          self->next();
        },
        layouts_[pdfs_.size()]);
  }
  // finished_ lets only the first outcome reach done_. The job then schedules its own deletion,
  // and the profile, its child, goes with it.
  void finish(Result<std::vector<QByteArray>> result) {
    if (finished_) return;
    finished_ = true;
    done_(std::move(result));
    // The page goes before its profile.
    delete page_;
    page_ = nullptr;
    deleteLater();
  }

  std::vector<QPageLayout> layouts_;
  Done done_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEnginePage* page_ = nullptr;
  std::vector<QByteArray> pdfs_;
  bool finished_ = false;
};

// The print dialog, then the report printed on the chosen printer.
class PrintJob : public QObject {
 public:
  using Done = std::function<void(Result<bool>)>;

  // open() shows the dialog without blocking, and the dialog deletes itself when closed. A
  // cancelled dialog answers false ("not printed"), not an error.
  PrintJob(QWidget* parent, const QString& html, Done done)
      : html_(html), done_(std::move(done)), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    auto* dialog = new QPrintDialog(printer_.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this](int result) {
      if (result != QDialog::Accepted) return finish(false);
      print();
    });
    dialog->open();
  }

 private:
  void print() {
    profile_ = new QWebEngineProfile(this);
    // The view has no parent and is removed in finish; the report page is its child.
    view_ = new QWebEngineView();
    view_->setPage(report_page(profile_, view_));
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
      if (!ok) return finish(base::fail(core::tr(kPrintFailed)));
      // Printing starts only once the HTML has loaded; printFinished then gives the outcome.
      view_->print(printer_.get());
    });
    connect(view_, &QWebEngineView::printFinished, this, [this](bool ok) {
      if (!ok) return finish(base::fail(core::tr(kPrintFailed)));
      finish(true);
    });
    view_->setHtml(html_, QUrl(QStringLiteral("about:blank")));
  }
  void finish(Result<bool> result) {
    if (finished_) return;
    finished_ = true;
    done_(std::move(result));
    if (view_) view_->deleteLater();  // its page, then (below) the profile
    view_ = nullptr;
    QPointer<PrintJob> self(this);
    // The job's own deleteLater is queued one more turn, so the view and its page are deleted
    // before the profile the job owns.
    QMetaObject::invokeMethod(this, [self] { if (self) self->deleteLater(); }, Qt::QueuedConnection);
  }

  QString html_;
  Done done_;
  std::unique_ptr<QPrinter> printer_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  bool finished_ = false;
};

// The order matters: save_report names index 0 "-a4.pdf" and index 1 "-80mm.pdf".
std::vector<QPageLayout> report_layouts() {
  const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(kA4MarginMm, kA4MarginMm, kA4MarginMm, kA4MarginMm),
                       QPageLayout::Millimeter);
  const QPageLayout roll(QPageSize(QSizeF(kRollWidthMm, kRollLengthMm), QPageSize::Millimeter,
                                   QStringLiteral("80 mm roll"), QPageSize::ExactMatch),
                         QPageLayout::Portrait,
                         QMarginsF(kRollMarginMm, kRollMarginMm, kRollMarginMm, kRollMarginMm),
                         QPageLayout::Millimeter);
  return {a4, roll};
}

// A missing "html" argument fails through core::args, and an empty one fails with kNoReport. The
// limit counts QString code units, so 1,500,001 units fail with kTooLarge.
Result<QString> report_html(const Json& args, const char* command) {
  auto html = core::args::string(args, "html", command);
  if (!html) return base::fail(html.error());
  if (html->empty()) return base::fail(core::tr(kNoReport));
  QString text = QString::fromStdString(*html);
  if (text.size() > kLongestHtml) return base::fail(core::tr(kTooLarge));
  return text;
}

// All arguments are checked and the desk's report is read before any rendering, so a bad request
// never reaches the window's thread.
Result<Json> save_report(commands::CommandContext& context, const Json& args) {
  constexpr const char* command = "save_day_report";
  auto day = core::args::string(args, "day", command);
  if (!day) return base::fail(day.error());
  auto language_name = core::args::string(args, "language", command);
  if (!language_name) return base::fail(language_name.error());
  // Only "pt" and "en" are accepted; each picks the language of the CSV texts.
  if (*language_name != "pt" && *language_name != "en") return base::fail(core::tr(kBadLanguage));
  const auto language = *language_name == "pt" ? core::Language::Portuguese : core::Language::English;
  auto html = report_html(args, command);
  if (!html) return base::fail(html.error());
  const auto state = context.state;
  if (!state || !state->money) return base::fail(core::tr(kNotStarted));
  // The spreadsheet is the desk's own reading of the day, not the page's.
  auto report = state->money->today(*day);
  if (!report) return base::fail(report.error());

  auto pdfs = run_on_ui<std::vector<QByteArray>>(
      context.host, kRenderWait, [html = *html](std::shared_ptr<Handoff<std::vector<QByteArray>>> handoff) {
        new PdfJob(html, report_layouts(),
                   [handoff](Result<std::vector<QByteArray>> r) { handoff->answer(std::move(r)); });
      });
  if (!pdfs) return base::fail(pdfs.error());
  // Exactly one PDF per layout from report_layouts is expected.
  if (pdfs->size() != 2) return base::fail(core::tr(kRenderFailed));

  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The Documents folder is created when it is missing.
  if (documents.isEmpty() || !QDir().mkpath(documents)) return base::fail(core::tr(kNoDocuments));
  const std::filesystem::path folder = documents.toStdString();
  // The stem uses the desk report's "day", not the argument. A report day D gives
  // tarvo-pos-day-D.csv, tarvo-pos-day-D-totals.csv, tarvo-pos-day-D-a4.pdf and
  // tarvo-pos-day-D-80mm.pdf.
  const std::string stem = kFilePrefix + (*report)["day"].get<std::string>();
  const std::vector<std::pair<std::string, std::string>> files{
      {stem + ".csv", money::day_rows_csv(*report, language)},
      {stem + "-totals.csv", money::day_totals_csv(*report, language)},
      {stem + "-a4.pdf", (*pdfs)[0].toStdString()},
      {stem + "-80mm.pdf", (*pdfs)[1].toStdString()},
  };
  Json written = Json::array();
  for (const auto& [name, bytes] : files) {
    const auto path = folder / name;
    // The first failed write ends the command. Files already written stay on disk, and the error
    // names the path.
    if (auto saved = platform::replace_file(path, bytes); !saved)
      return base::fail(core::tr(kSaveFailed) + path.string() + ": " + saved.error());
    written.push_back(path.string());
  }
  // The answer lists the folder and every written path in the order above.
  return Json{{"folder", folder.string()}, {"files", written}};
}

}  // namespace

// Both handlers capture `context` by reference, so it must outlive the table. `parent` is called
// later on the window's thread and may give null.
void add_day_report_commands(core::CommandTable& table, core::Capability& capability,
                             commands::CommandContext& context, std::function<QWidget*()> parent) {
  table.add({"save_day_report", core::RunsOn::Task, [&context](const Json& args) -> Result<Json> {
               return save_report(context, args);
             }});
  table.add({"print_day_report", core::RunsOn::Task,
             [&context, parent](const Json& args) -> Result<Json> {
               auto html = report_html(args, "print_day_report");
               if (!html) return base::fail(html.error());
               auto printed = run_on_ui<bool>(
                   context.host, kPrintWait, [parent, html = *html](std::shared_ptr<Handoff<bool>> handoff) {
                     new PrintJob(parent ? parent() : nullptr, html,
                                  [handoff](Result<bool> r) { handoff->answer(std::move(r)); });
                   });
               if (!printed) return base::fail(printed.error());
               // `printed` is false when the user cancelled the dialog.
               return Json{{"printed", *printed}};
             }});
  // Granting both commands on the capability lets the dispatcher accept them.
  for (const char* command : {"save_day_report", "print_day_report"})
    capability.permissions.insert(core::allow_permission(command));
}

}  // namespace shell
