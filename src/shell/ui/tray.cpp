#include "shell/ui/tray.hpp"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "build_config.hpp"
#include "core/shell_host.hpp"
#include "base/json.hpp"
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
    // After the older items, so that their places in the menu stay.
    {"today", {"Hoje neste caixa\u2026", "Today at this counter\u2026"}},
    {nullptr, {"", ""}},
    {"quit", {"Encerrar Tarvo Billing POS", "Quit Tarvo Billing POS"}},
};

}  // namespace

// Where the toolkit draws the icon itself (X11's tray protocol), its icon
// window reports Trigger as the left button goes down. This filter sees that
// window's mouse events: it lets the press pass unanswered and acts on the
// release over the icon; a double click's second release is left alone.
// Elsewhere (Windows, a desktop's notifier service) Trigger already comes
// with the release and is taken as it is.
class ReleaseWatch : public QObject {
 public:
  explicit ReleaseWatch(std::function<void()> open, QObject* parent)
      : QObject(parent), open_(std::move(open)) {
    qApp->installEventFilter(this);
  }
  // True while a press on the icon window is being delivered.
  bool pressing() const { return pressing_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
      return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->inherits("QSystemTrayIconSys")) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    if (type == QEvent::MouseButtonDblClick) {
      double_ = true;
    } else if (type == QEvent::MouseButtonPress) {
      double_ = false;
      // The icon window emits Trigger from its own press handler, which runs
      // right after this filter.
      pressing_ = true;
      QTimer::singleShot(0, this, [this] { pressing_ = false; });
    } else if (std::exchange(double_, false)) {
      // the release that ends a double click
    } else if (widget->rect().contains(mouse->position().toPoint())) {
      open_();
    }
    return false;
  }

 private:
  std::function<void()> open_;
  bool pressing_ = false;
  bool double_ = false;
};

namespace {

// The mark over the icon while work waits: an amber disc with a dark rim in
// the top right corner, a third of the icon wide, seen on light and dark
// panels alike.
constexpr QRgb kMarkFill = 0xFFFBBF24;  // the page's amber
constexpr QRgb kMarkRim = 0xFF161718;   // the page's background
constexpr double kMarkShare = 0.42;     // the disc's width over the icon's

QIcon marked(const QIcon& base) {
  QIcon icon;
  QList<QSize> sizes = base.availableSizes();
  if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(32, 32), QSize(64, 64)};
  for (const QSize& size : sizes) {
    QPixmap pixmap = base.pixmap(size);
    if (pixmap.isNull()) {
      pixmap = QPixmap(size);
      pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = size.width() * kMarkShare;
    const double rim = std::max(1.0, side / 8);
    const QRectF disc(size.width() - side - rim / 2, rim / 2, side, side);
    painter.setPen(QPen(QColor::fromRgba(kMarkRim), rim));
    painter.setBrush(QColor::fromRgba(kMarkFill));
    painter.drawEllipse(disc);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

Tray::Tray(core::ShellHost& host, const QIcon& icon, QObject* parent)
    : QObject(parent),
      host_(host),
      menu_(new QMenu),
      icon_(new QSystemTrayIcon(this)),
      release_watch_(new ReleaseWatch([this] { host_.show_main_window(); }, this)),
      plain_(icon),
      marked_(icon.isNull() ? QIcon() : marked(icon)) {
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
  // start after us; the toolkit watches for the tray host itself (on X11 the
  // tray selection's owner change) and docks the icon once it appears, so
  // nothing here looks again.
  icon_->show();
}

Tray::~Tray() { delete menu_; }

void Tray::set_status(const QString& lines) {
  QString tip = QString::fromUtf8(build::product_name);
  if (!lines.isEmpty()) tip += QLatin1Char('\n') + lines;
  if (icon_->toolTip() != tip) icon_->setToolTip(tip);
}

void Tray::set_attention(bool on) {
  if (on == attention_ || plain_.isNull()) return;
  attention_ = on;
  icon_->setIcon(on ? marked_ : plain_);
}

void Tray::choose(const QString& id) {
  if (id == QLatin1String("open")) {
    host_.show_main_window();
  } else if (id == QLatin1String("today")) {
    host_.show_main_window();
    host_.emit_event("tray-today", nullptr);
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
// clicks are left alone. A Trigger sent for a press of the toolkit's own icon
// window waits for its release (ReleaseWatch).
void Tray::clicked(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Trigger) return;
  if (release_watch_->pressing()) return;
  host_.show_main_window();
}

}  // namespace shell
