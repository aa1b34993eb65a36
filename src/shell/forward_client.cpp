#include "shell/forward_client.hpp"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include "platform/process_guard.hpp"

namespace shell {
namespace {

constexpr int kStepMs = 20;
constexpr int kPatienceMs = 30000;  // a first instance may be slow to start on a busy machine

// Sends the message; true once the running instance acknowledged it. A
// listener of another user hears nothing: the command line may carry a
// sign-in callback.
bool forward(const QString& server_name, const QByteArray& message, bool& connected) {
  QLocalSocket socket;
  socket.connectToServer(server_name);
  connected = socket.waitForConnected(1000);
  if (!connected) return false;
  if (!platform::peer_is_same_user(socket.socketDescriptor())) return false;
  socket.write(message);
  QDeadlineTimer deadline(kPatienceMs);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
  }
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
  }
  char ack = 0;
  return socket.read(&ack, 1) == 1 && ack == kForwardAck;
}

}  // namespace

Claim claim_or_forward(const InstanceKey& key, const shell::Forwarded& message) {
  Claim claim;
  if (!key.error.isEmpty()) {
    claim.error = key.error;
    return claim;
  }
  auto lock = std::make_unique<QLockFile>(key.lock_path);
  lock->setStaleLockTime(0);  // stale only when its owner is gone
  const QByteArray bytes = encode_forward(message);
  QDeadlineTimer deadline(kPatienceMs);
  while (true) {
    if (lock->tryLock(0)) {
      claim.kind = Claim::Primary;
      claim.lock = std::move(lock);
      return claim;
    }
    if (lock->error() == QLockFile::PermissionError || lock->error() == QLockFile::UnknownError) {
      claim.error = QStringLiteral("cannot create the lock file ") + key.lock_path;
      return claim;
    }
    bool connected = false;
    if (forward(key.server_name, bytes, connected)) {
      claim.kind = Claim::Forwarded;
      return claim;
    }
    if (connected || deadline.hasExpired()) {
      claim.error = QStringLiteral("the running instance did not take the command line");
      return claim;
    }
    QThread::msleep(kStepMs);
  }
}

}  // namespace shell
