/* What a window manager would do to a window, for a display that has none:
 *   x11-window close <id>      sends WM_DELETE_WINDOW (Alt+F4, the close button)
 *   x11-window minimize <id>   marks it iconic in WM_STATE (the minimise button)
 *   x11-window tray-owner 0    exits 0 when a tray host owns the screen's tray
 *   x11-window cursor 0        prints the pointer's cursor as it shows now:
 *                              "<serial> <name>" (the name may be empty)
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s close|minimize|tray-owner|cursor WINDOW-ID\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window window = (Window)strtoul(argv[2], NULL, 0);
  if (strcmp(argv[1], "close") == 0) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  } else if (strcmp(argv[1], "minimize") == 0) {
    Atom wm_state = XInternAtom(display, "WM_STATE", False);
    long data[2] = {IconicState, None};
    XChangeProperty(display, window, wm_state, wm_state, 32, PropModeReplace,
                    (unsigned char*)data, 2);
  } else if (strcmp(argv[1], "tray-owner") == 0) {
    char name[64];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(display));
    Window owner = XGetSelectionOwner(display, XInternAtom(display, name, False));
    XCloseDisplay(display);
    return owner == None ? 1 : 0;
  } else if (strcmp(argv[1], "cursor") == 0) {
    int event_base = 0, error_base = 0;
    XFixesCursorImage* image = XFixesQueryExtension(display, &event_base, &error_base)
                                   ? XFixesGetCursorImage(display)
                                   : NULL;
    if (!image) {
      fprintf(stderr, "no cursor image (XFixes missing)\n");
      XCloseDisplay(display);
      return 1;
    }
    printf("%lu %s\n", image->cursor_serial, image->name ? image->name : "");
    XFree(image);
    XCloseDisplay(display);
    return 0;
  } else {
    fprintf(stderr, "unknown action %s\n", argv[1]);
    XCloseDisplay(display);
    return 2;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
