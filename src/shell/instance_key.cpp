#include "shell/instance_key.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtEndian>

#include "build_config.hpp"

namespace shell {

InstanceKey instance_key() {
  // Qt hands out the runtime folder only when it belongs to this user with
  // mode 0700 (launch() has pointed XDG_RUNTIME_DIR at a private folder
  // under the home when it was unset: platform/runtime_dir.hpp);
  // otherwise it answers empty, and a shared folder is no substitute.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  InstanceKey key;
  if (runtime.isEmpty()) {
    key.error = QStringLiteral("no private runtime folder (XDG_RUNTIME_DIR)");
    return key;
  }
  const QString app_id = QString::fromUtf8(build::app_id);
  key.lock_path = QDir(runtime).filePath(app_id + QStringLiteral(".lock"));
#ifdef Q_OS_WIN
  // Pipe names share one namespace: the name carries a digest of this user's
  // folder, and the pipe's access list admits this user only.
  const QByteArray digest =
      QCryptographicHash::hash(QDir(runtime).absolutePath().toUtf8(), QCryptographicHash::Sha256);
  key.server_name = app_id + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(16));
#else
  // A full path: the socket lives beside the lock, where no other user can
  // create or reach a name.
  key.server_name = QDir(runtime).filePath(app_id + QStringLiteral(".socket"));
#endif
  return key;
}

QByteArray encode_forward(const Forwarded& forwarded) {
  QJsonObject object;
  object.insert(QStringLiteral("args"), QJsonArray::fromStringList(forwarded.args));
  object.insert(QStringLiteral("cwd"), forwarded.cwd);
  const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  QByteArray message(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(body.size()), message.data());
  return message + body;
}

bool decode_forward(const QByteArray& body, Forwarded& out) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject object = doc.object();
  const QJsonValue args = object.value(QStringLiteral("args"));
  const QJsonValue cwd = object.value(QStringLiteral("cwd"));
  if (!args.isArray() || !cwd.isString()) return false;
  Forwarded result;
  for (const QJsonValue& v : args.toArray()) {
    if (!v.isString()) return false;
    result.args.push_back(v.toString());
  }
  result.cwd = cwd.toString();
  out = std::move(result);
  return true;
}

}  // namespace shell
