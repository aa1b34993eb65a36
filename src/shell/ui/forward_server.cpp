#include "shell/ui/forward_server.hpp"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

namespace shell {

ForwardServer::ForwardServer(QString server_name, Handler handler, QObject* parent)
    : QObject(parent), name_(std::move(server_name)), handler_(std::move(handler)) {
  connect(&server_, &QLocalServer::newConnection, this, &ForwardServer::accept);
}

bool ForwardServer::listen(QString& error) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name_);
  if (server_.listen(name_)) return true;
  error = server_.errorString();
  return false;
}

void ForwardServer::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    // A peer that never completes its message is dropped after a while.
    QTimer::singleShot(30000, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->property("done").toBool()) return;
      if (socket->bytesAvailable() < 4) return;
      char head[4];
      socket->peek(head, 4);
      const qint64 length = qFromBigEndian<quint32>(head);
      if (length > kMaxForwardBytes) {
        socket->abort();
        return;
      }
      if (socket->bytesAvailable() < 4 + length) return;
      socket->skip(4);
      const QByteArray body = socket->read(length);
      socket->setProperty("done", true);
      Forwarded forwarded;
      if (!decode_forward(body, forwarded)) {
        socket->abort();
        return;
      }
      socket->write(&kForwardAck, 1);
      socket->flush();
      socket->disconnectFromServer();
      handler_(forwarded);
    });
  }
}

}  // namespace shell
