#include "shell/ui/tray.hpp"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include "build_config.hpp"
#include "core/host.hpp"
#include "core/json.hpp"
#include "core/texts.hpp"

namespace shell {
namespace {

struct MenuItem {
  const char* id;  // nullptr: a separator
  core::Text text;
};

const MenuItem kMenu[] = {
    {"open", {"Abrir", "Open"}},
    {"terminal", {"Escolher maquininha\u2026", "Choose card terminal\u2026"}},
    {"logout", {"Sair da conta\u2026", "Sign out\u2026"}},
    {nullptr, {"", ""}},
    {"quit", {"Encerrar Tarvo Billing POS", "Quit Tarvo Billing POS"}},
};

}  // namespace

Tray::Tray(core::ShellHost& host, const QIcon& icon, QObject* parent)
    : QObject(parent), host_(host), menu_(new QMenu), icon_(new QSystemTrayIcon(this)) {
  for (const MenuItem& item : kMenu) {
    if (!item.id) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromStdString(core::tr(item.text)));
    const QString id = QString::fromLatin1(item.id);
    action->setObjectName(id);
    connect(action, &QAction::triggered, this, [this, id] { choose(id); });
  }
  if (!icon.isNull()) icon_->setIcon(icon);
  icon_->setToolTip(QString::fromUtf8(build::product_name));
  icon_->setContextMenu(menu_);
  connect(icon_, &QSystemTrayIcon::activated, this, &Tray::clicked);
  // Shown also when no tray host runs: the program works the same without
  // one (a second launch shows the window). At logon the desktop's panel may
  // start after us, so while there is none we look again now and then and
  // dock once it is there; from then on the toolkit follows the tray host.
  icon_->show();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this, watch] {
      if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
      watch->stop();
      watch->deleteLater();
      icon_->hide();
      icon_->show();
    });
    watch->start(2000);
  }
}

Tray::~Tray() { delete menu_; }

void Tray::choose(const QString& id) {
  if (id == QLatin1String("open")) {
    host_.show_main_window();
  } else if (id == QLatin1String("terminal")) {
    host_.show_main_window();
    host_.emit_event("tray-terminal", nullptr);
  } else if (id == QLatin1String("logout")) {
    host_.show_main_window();
    host_.emit_event("tray-logout", nullptr);
  } else if (id == QLatin1String("quit")) {
    host_.quit(0);
  }
}

// Trigger is the platform's plain left click; double, middle and context
// clicks are left alone.
void Tray::clicked(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger) host_.show_main_window();
}

}  // namespace shell
