/*
 * Accepts connections on the local socket from the same user only, and keeps at most kMaxPeers of
 * them open by closing the oldest. Each socket gives one length-prefixed message, which is
 * acknowledged and then passed, decoded, to the handler. A coarse timer and each accept call
 * keep_listening, which listens again whenever the server has stopped.
 */
#include "shell/ui/forward_server.hpp"

#include <QLocalSocket>
#include <QPointer>
#include <QVariant>
#include <QtEndian>
#include <cstdio>

#include "platform/process_guard.hpp"

namespace shell {

ForwardServer::ForwardServer(QString server_name, Handler handler, QObject* parent)
    : QObject(parent), name_(std::move(server_name)), handler_(std::move(handler)) {
  connect(&server_, &QLocalServer::newConnection, this, &ForwardServer::accept);
  listen_check_.setTimerType(Qt::VeryCoarseTimer);
  connect(&listen_check_, &QTimer::timeout, this, &ForwardServer::keep_listening);
}

// Removing the name first lets a leftover socket file of a crashed instance not block the listen.
// The check timer starts even when listening fails, so a failed first attempt is retried every
// kListenCheckMs.
base::Status ForwardServer::listen() {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(name_);
  const bool listening = server_.listen(name_);
  if (!listen_check_.isActive()) listen_check_.start(kListenCheckMs);
  if (!listening) return base::fail(server_.errorString().toStdString());
  return {};
}

void ForwardServer::keep_listening() {
  if (server_.isListening()) return;
  if (auto listening = listen(); !listening) {
    std::fprintf(stderr, "hand-over socket: %s\n", listening.error().c_str());
  }
}

void ForwardServer::accept() {
  // One newConnection signal may stand for several waiting sockets, so all of them are taken here.
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    if (!platform::peer_is_same_user(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // At the cap, the peer that has waited longest without completing its
    // message makes room: a real second launch sends at once, so idle
    // connections can neither pile up nor lock it out.
    std::erase_if(peers_, [](const QPointer<QLocalSocket>& p) { return p.isNull(); });
    // With 8 peers open, a ninth closes the front one (down to 7) before it is appended (back to
    // 8).
    while (peers_.size() >= static_cast<std::size_t>(kMaxPeers)) {
      QPointer<QLocalSocket> oldest = peers_.front();
      peers_.pop_front();
      if (oldest) {
        oldest->abort();
        oldest->deleteLater();
      }
    }
    peers_.push_back(socket);
    // The buffer holds at most the 4-byte header plus the largest body allowed.
    socket->setReadBufferSize(4 + kMaxForwardBytes);
    // A peer that never completes its message is dropped after a while.
    QTimer::singleShot(kPeerPatienceMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
  }
  // A failed accept may have stopped the server, so it is checked again here.
  keep_listening();
}

void ForwardServer::read(QLocalSocket* socket) {
  // A socket whose message was already taken ignores any later bytes.
  if (socket->property("done").toBool()) return;
  if (socket->bytesAvailable() < 4) return;
  char head[4];
  // Peek leaves the header in place, so a body still arriving is read whole on a later readyRead.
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
  // The single ack byte goes out before the handler runs, so the sender is not kept waiting on it.
  socket->write(&kForwardAck, 1);
  socket->flush();
  socket->disconnectFromServer();
  handler_(forwarded);
}

}  // namespace shell
