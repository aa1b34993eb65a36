/*
 * Turns the page's web-channel calls into calls on the handlers the shell passes in; call() hands
 * back a QFuture that settles when the call handler replies.
 */
#include "shell/ui/bridge.hpp"

#include <QPromise>
#include <memory>

#include "build_config.hpp"

namespace shell {

Bridge::Bridge(CallHandler call, DragHandler drag, ListenHandler listening, QObject* parent)
    : QObject(parent),
      call_(std::move(call)),
      drag_(std::move(drag)),
      listening_(std::move(listening)) {}

QFuture<QString> Bridge::call(const QString& name, const QString& args_json) {
  // Shared, so the reply callback keeps the promise alive after call() has returned the future.
  auto promise = std::make_shared<QPromise<QString>>();
  QFuture<QString> future = promise->future();
  promise->start();
  call_(name, args_json, [promise](QString envelope) {
    promise->addResult(std::move(envelope));
    promise->finish();
  });
  return future;
}

void Bridge::startDrag() { drag_(); }

void Bridge::listening(const QString& name) {
  if (listening_) listening_(name);
}

QString Bridge::appVersion() const { return QString::fromUtf8(build::version); }

}  // namespace shell
