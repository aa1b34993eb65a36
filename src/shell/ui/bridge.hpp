#pragma once
// The object the page reaches through the web channel as "shell".
//
//   page: __tarvo.invoke(name, args) ── call(name, argsJson) ──► Dispatcher
//   page ◄── {"ok": value} | {"error": "text"} ── the QFuture, settled on the UI thread
//   page ◄── event(name, payloadJson) ── ShellHost::emit_event
//   page: first listener of an event ── listening(name) ──► held events
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>

namespace shell {

class Bridge : public QObject {
  Q_OBJECT
 public:
  // Answers one call: `reply` gets the envelope text, exactly once.
  using CallHandler = std::function<void(const QString& name, const QString& args_json,
                                         std::function<void(QString)> reply)>;
  using DragHandler = std::function<void()>;
  using ListenHandler = std::function<void(const QString& name)>;

  Bridge(CallHandler call, DragHandler drag, ListenHandler listening, QObject* parent = nullptr);

 public slots:
  QFuture<QString> call(const QString& name, const QString& args_json);
  void startDrag();
  QString appVersion() const;
  // The page's document has its first listener for the event `name`.
  void listening(const QString& name);

 signals:
  void event(const QString& name, const QString& payload_json);

 private:
  CallHandler call_;
  DragHandler drag_;
  ListenHandler listening_;
};

}  // namespace shell
