#pragma once
// The notification-area icon and its menu: open, choose card terminal, sign
// out, today at this counter, quit. Texts are chosen once, by the shell's
// language flag. While sales await recording or a charge is in doubt the
// icon carries a mark (set_attention), drawn once over the program's icon.
// User-interface thread only.
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

class QMenu;

namespace core { class ShellHost; }

namespace shell {

class ReleaseWatch;

class Tray : public QObject {
  Q_OBJECT
 public:
  Tray(core::ShellHost& host, const QIcon& icon, QObject* parent = nullptr);
  ~Tray() override;

  // Menu items by id: "open", "terminal", "logout", "today", "quit".
  void choose(const QString& id);
  void clicked(QSystemTrayIcon::ActivationReason reason);
  // Extra tooltip lines under the product name (empty: none).
  void set_status(const QString& lines);
  // The mark over the icon: on while something awaits the operator.
  void set_attention(bool on);
  bool attention() const { return attention_; }

 private:
  core::ShellHost& host_;
  QMenu* menu_;
  QSystemTrayIcon* icon_;
  ReleaseWatch* release_watch_;  // a child of this object
  QIcon plain_;
  QIcon marked_;
  bool attention_ = false;
};

}  // namespace shell
