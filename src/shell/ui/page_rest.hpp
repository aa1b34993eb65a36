#pragma once
// The page's rest while the window is hidden. The program waits in the tray
// all day and wakes for a few seconds per sale, so its page is kept only
// while it may be wanted soon:
//
//   hidden ∧ resting ∧ terminal free ──freeze_after──► Frozen
//        scripts and timers stop; waking is immediate and loses nothing
//   still so ──discard_after──► Discarded
//        the page's process ends; woken, the page loads again and, as at
//        its first start, takes the waiting link and reads the settings and
//        the money status from the shell
//   shown (a link, a tray click) ──► Active
//   a shell event ──► a frozen page Active; a discarded one stays so, the
//        event held (below)
//   not resting (a flow, a dialog, sign-in) or the terminal busy
//        ──► Active, and never frozen nor discarded
//
// "Resting" is the page's own report (command set_page_resting): the idle
// screen with no flow and no dialog open. A document that has not said so
// (it is loading, or shows sign-in) is not resting.
//
// A page whose view has never been on screen (the program starts signed in,
// at logon) keeps the engine's display compositor asking for frames about 60
// times a second for as long as the page lives; neither freezing nor the
// page's visibility stops that, discarding does. So the rest goes on to
// the discard.
//
// Events sent while the page is discarded, or before its new document has
// started listening to them, are held (the latest of each name, for
// kHoldMs) and handed over when the page listens: a tray click that woke a
// discarded page still opens the dialog it asked for.
//
// Everything runs on the user-interface thread.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWebEnginePage>
#include <functional>

class QWidget;

namespace shell {

class PageRest : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFreezeAfterMs = 3000;    // hidden and resting this long: frozen
  static constexpr int kDiscardAfterMs = 30000;  // frozen this long: discarded
  static constexpr int kHoldMs = 10000;          // a held event older than this is dropped
  static constexpr int kGiveBackAfterMs = 2000;  // after a discard: freed heap to the system
  // The environment variables that set the two delays (ms), for a shop that
  // would rather keep the page longer, and for tests.
  static constexpr char kFreezeAfterVariable[] = "TARVO_POS_FREEZE_AFTER_MS";
  static constexpr char kDiscardAfterVariable[] = "TARVO_POS_DISCARD_AFTER_MS";

  using Send = std::function<void(const QString& name, const QString& payload_json)>;

  // `terminal_busy` tells whether a payment or refund is under way.
  PageRest(QWebEnginePage* page, QWidget* window, std::function<bool()> terminal_busy,
           QObject* parent = nullptr);

  // The page's report.
  void set_resting(bool resting);
  // Before the window shows, and on a shell event the page can hear: the
  // page comes back to Active (a discarded one starts loading).
  void wake();

  // An event on its way to the page: true when it was held instead.
  bool hold(const QString& name, const QString& payload_json);
  // The page's document listens to `name` now: a held event of that name
  // is sent to it.
  void listening(const QString& name, const Send& send);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void step();         // a timer ran out: freeze, or discard
  void reconsider();   // starts or stops the timer for the next step
  bool may_rest() const;
  bool discarded() const;

  struct Held {
    QString payload;
    QElapsedTimer age;
  };

  QPointer<QWebEnginePage> page_;
  QPointer<QWidget> window_;
  std::function<bool()> terminal_busy_;
  QTimer timer_;
  int freeze_after_ms_ = kFreezeAfterMs;
  int discard_after_ms_ = kDiscardAfterMs;
  bool resting_ = false;
  // From a discard until the new document rests again: events its document
  // has not listened to yet are held.
  bool woken_from_discard_ = false;
  QSet<QString> listened_;  // names the current document listens to
  QHash<QString, Held> held_;
};

}  // namespace shell
