#pragma once
// The running instance's side of the hand-over: listens on the user's local
// socket and delivers each second launch's command line on the UI thread.
//
//   peer connects ─► same user? ─ no ─► closed at once
//        │ yes
//        ▼
//   kMaxPeers already open? ─ yes ─► the oldest of them is closed
//        │
//        ▼
//   4-byte length (≤ kMaxForwardBytes, else closed) + JSON ─► ack ─► handler
//
// A peer that has not completed its message after kPeerPatienceMs is
// dropped. The server listens again whenever it has stopped (the toolkit
// closes it for good when one accept fails, e.g. out of descriptors, and
// says so to no one): checked once every kListenCheckMs, the program's only
// wake-up while it waits in the tray. The peer cap keeps the descriptors
// that would make an accept fail, so the check is a last resort.
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

#include "base/result.hpp"
#include "shell/instance_key.hpp"

namespace shell {

class ForwardServer : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxPeers = 8;  // second launches come one at a time
  static constexpr int kPeerPatienceMs = 30000;
  static constexpr int kListenCheckMs = 60000;

  using Handler = std::function<void(const Forwarded&)>;
  ForwardServer(QString server_name, Handler handler, QObject* parent = nullptr);

  // Only this user may connect. A leftover socket of a crashed instance is
  // removed first: holding the lock file makes that safe. The error is the
  // toolkit's text.
  base::Status listen();

 private:
  void accept();
  void read(class QLocalSocket* socket);
  void keep_listening();

  QString name_;
  Handler handler_;
  QLocalServer server_;
  QTimer listen_check_;
  std::deque<QPointer<class QLocalSocket>> peers_;  // open, oldest first
};

}  // namespace shell
