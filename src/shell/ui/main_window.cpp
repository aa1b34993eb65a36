#include "shell/ui/main_window.hpp"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

#include "build_config.hpp"
#include "shell/ui/web_page.hpp"

namespace shell {
namespace {

constexpr int kBorder = 5;   // the band along each edge that resizes
constexpr int kCorner = 14;  // a corner's reach along its two edges

// An invisible strip over one edge or corner of the page: the pointer shows
// the resize shape there, and a press hands the drag to the window manager.
//
// The web view sets the window's pointer on its own, a moment after the page
// answers a move: an answer for a point over the page that comes once the
// pointer has reached the strip puts the page's arrow back over the strip.
// Every move over the strip puts the resize shape back.
class ResizeGrip : public QWidget {
 public:
  ResizeGrip(Qt::Edges edges, QWidget* parent) : QWidget(parent), edges_(edges) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setMouseTracking(true);
    const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
    const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
    const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
    setCursor(horizontal ? Qt::SizeHorCursor
              : vertical ? Qt::SizeVerCursor
              : falling  ? Qt::SizeFDiagCursor
                         : Qt::SizeBDiagCursor);
  }
  Qt::Edges edges() const { return edges_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    if (QWindow* handle = window()->windowHandle()) handle->startSystemResize(edges_);
  }
  void enterEvent(QEnterEvent* event) override {
    QWidget::enterEvent(event);
    show_own_pointer();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    QWidget::mouseMoveEvent(event);
    show_own_pointer();
  }

 private:
  void show_own_pointer() {
    QWindow* handle = window()->windowHandle();
    if (handle && handle->cursor().shape() != cursor().shape()) handle->setCursor(cursor());
  }

  Qt::Edges edges_;
};

}  // namespace

MainWindow::MainWindow(MainPage* page) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QString::fromUtf8(build::product_name));
  resize(1180, 780);
  setMinimumSize(900, 620);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  page->setParent(view_);
  view_->setPage(page);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  layout->addWidget(view_);
  // The keyboard goes to the page whenever the window has it: a window
  // brought forward by a link or the tray takes keys at once.
  setFocusProxy(view_);
  for (Qt::Edges edges : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                          Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge,
                          Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge | Qt::LeftEdge,
                          Qt::BottomEdge | Qt::RightEdge}) {
    grips_.push_back(new ResizeGrip(edges, this));
  }
  place_grips();
}

// Edges first, corners over them; none while full screen or maximised.
void MainWindow::place_grips() {
  const bool framed = !(windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized));
  const int w = width(), h = height();
  for (QWidget* grip : grips_) {
    const Qt::Edges e = static_cast<ResizeGrip*>(grip)->edges();
    const bool corner = (e & (Qt::LeftEdge | Qt::RightEdge)) && (e & (Qt::TopEdge | Qt::BottomEdge));
    const int across = corner ? kCorner : kBorder;
    int x = 0, y = 0, gw = w, gh = h;
    if (e & Qt::LeftEdge) gw = across;
    if (e & Qt::RightEdge) { x = w - across; gw = across; }
    if (e & Qt::TopEdge) gh = across;
    if (e & Qt::BottomEdge) { y = h - across; gh = across; }
    if (!corner && (e == Qt::LeftEdge || e == Qt::RightEdge)) { y = kCorner; gh = h - 2 * kCorner; }
    if (!corner && (e == Qt::TopEdge || e == Qt::BottomEdge)) { x = kCorner; gw = w - 2 * kCorner; }
    grip->setGeometry(x, y, gw, gh);
    grip->setVisible(framed);
    if (framed) grip->raise();
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_grips();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  QTimer::singleShot(0, this, &QWidget::hide);
}

void MainWindow::focus_page() {
  QWidget* target = view_->focusProxy() ? view_->focusProxy() : view_;
  if (!isActiveWindow()) {
    target->setFocus(Qt::ActiveWindowFocusReason);
    return;
  }
  // Focus the page already had (in the toolkit's view) is not sent again;
  // taken away and given back, the engine hears of it.
  if (target->hasFocus()) target->clearFocus();
  target->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) focus_page();
  if (event->type() == QEvent::WindowStateChange) place_grips();
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  QTimer::singleShot(0, this, [this] {
    if (!isMinimized()) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
  });
}

}  // namespace shell
