#pragma once
// The notification-area icon and its menu: open, choose card terminal, sign
// out, quit. Texts are chosen once, by the shell's language flag.
#include <QObject>
#include <QSystemTrayIcon>

class QMenu;

namespace core { class ShellHost; }

namespace shell {

class Tray : public QObject {
  Q_OBJECT
 public:
  Tray(core::ShellHost& host, const QIcon& icon, QObject* parent = nullptr);
  ~Tray() override;

  // Menu items by id: "open", "terminal", "logout", "quit".
  void choose(const QString& id);
  void clicked(QSystemTrayIcon::ActivationReason reason);
  // Extra tooltip lines under the product name (empty: none).
  void set_status(const QString& lines);

 private:
  core::ShellHost& host_;
  QMenu* menu_;
  QSystemTrayIcon* icon_;
};

}  // namespace shell
