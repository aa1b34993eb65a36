// Draws a popup menu the way the program's tray menu is drawn, with the
// texts given on the command line ("-" is a separator), into a PNG:
//   menu-render OUT.png ITEM... 
// The end-to-end tests compare it with a capture of the real menu.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: menu-render OUT.png ITEM...\n");
    return 2;
  }
  QMenu menu;
  for (int i = 2; i < args.size(); ++i) {
    if (args[i] == QLatin1String("-")) {
      menu.addSeparator();
    } else {
      menu.addAction(args[i]);
    }
  }
  menu.ensurePolished();
  menu.resize(menu.sizeHint());
  return menu.grab().save(args[1], "PNG") ? 0 : 1;
}
