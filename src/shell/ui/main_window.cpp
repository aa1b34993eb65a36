#include "shell/ui/main_window.hpp"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "build_config.hpp"
#include "shell/ui/web_page.hpp"

namespace shell {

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
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  QTimer::singleShot(0, this, &QWidget::hide);
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  QTimer::singleShot(0, this, [this] {
    if (!isMinimized()) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
  });
}

}  // namespace shell
