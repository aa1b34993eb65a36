#pragma once
// The running instance's side of the hand-over: listens on the user's local
// socket and delivers each second launch's command line on the UI thread.
#include <QLocalServer>
#include <QObject>
#include <functional>

#include "shell/instance_key.hpp"

namespace shell {

class ForwardServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const Forwarded&)>;
  ForwardServer(QString server_name, Handler handler, QObject* parent = nullptr);

  // Only this user may connect. A leftover socket of a crashed instance is
  // removed first: holding the lock file makes that safe.
  bool listen(QString& error);

 private:
  void accept();

  QString name_;
  Handler handler_;
  QLocalServer server_;
};

}  // namespace shell
