/* What a window manager would do to a window, for a display that has none:
 *   x11-window close <id>      sends WM_DELETE_WINDOW (Alt+F4, the close button)
 *   x11-window minimize <id>   marks it iconic in WM_STATE (the minimise button)
 *   x11-window tray-owner 0    exits 0 when a tray host owns the screen's tray
 *   x11-window cursor 0        prints the pointer's cursor as it shows now:
 *                              "<serial> <name>" (the name may be empty)
 *   x11-window ping <id> [n]   sends the window's owner _NET_WM_PING n times
 *                              (default 3), each once the last was answered;
 *                              exits 0 when all were, 1 when one was not
 *                              within 30 s. The owner answers from its event
 *                              loop, after every event the server queued for
 *                              it before the ping: n answers prove n turns of
 *                              that loop since.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

enum { kPingWaitSeconds = 30, kDefaultPings = 3 };

/* One _NET_WM_PING to `window`; true once its owner sent it back to the root. */
static int ping_once(Display* display, Window window, long token) {
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)ping;
  event.xclient.data.l[1] = token; /* the timestamp field: ours to tell the answers apart */
  event.xclient.data.l[2] = (long)window;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  const time_t deadline = time(NULL) + kPingWaitSeconds;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent answer;
      XNextEvent(display, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
          (Atom)answer.xclient.data.l[0] == ping && answer.xclient.data.l[1] == token) {
        return 1;
      }
    }
    const time_t now = time(NULL);
    if (now >= deadline) return 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    struct timeval wait = {deadline - now, 0};
    select(ConnectionNumber(display) + 1, &readable, NULL, NULL, &wait);
  }
}

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && strcmp(argv[1], "ping") == 0)) {
    fprintf(stderr, "usage: %s close|minimize|tray-owner|cursor|ping WINDOW-ID [COUNT]\n",
            argv[0]);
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
  } else if (strcmp(argv[1], "ping") == 0) {
    const long count = argc == 4 ? strtol(argv[3], NULL, 10) : kDefaultPings;
    /* The answers go to the root window, to whoever watches its children. */
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask | SubstructureNotifyMask);
    for (long i = 1; i <= count; ++i) {
      if (!ping_once(display, window, 0x7a70000 + i)) {
        fprintf(stderr, "ping %ld of %ld to 0x%lx not answered within %d s\n", i, count,
                (unsigned long)window, (int)kPingWaitSeconds);
        XCloseDisplay(display);
        return 1;
      }
    }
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
