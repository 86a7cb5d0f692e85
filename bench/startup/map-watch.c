/* Waits for a top-level window whose class or instance name contains NAME to be mapped on
 * the X display, and prints the moment it was, in nanoseconds of CLOCK_MONOTONIC (the clock
 * Node's process.hrtime reads), so that a launcher can time a start-up to its window.
 *   map-watch NAME [TIMEOUT_S]
 * Prints "ready" once it listens; exits 1 when no such window is mapped within the timeout. */
#define _GNU_SOURCE /* strcasestr */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int matches(Display* dpy, Window w, const char* name) {
  XClassHint hint;
  if (!XGetClassHint(dpy, w, &hint)) return 0;
  int found = (hint.res_name && strcasestr(hint.res_name, name)) || (hint.res_class && strcasestr(hint.res_class, name));
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return found;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: map-watch NAME [TIMEOUT_S]\n");
    return 2;
  }
  const long long deadline = now_ns() + (argc > 2 ? atoll(argv[2]) : 60) * 1000000000LL;
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "map-watch: cannot open the display\n");
    return 2;
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);
  printf("ready\n");
  fflush(stdout);
  struct pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
  for (;;) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type != MapNotify || e.xmap.override_redirect) continue;
      const long long at = now_ns();
      if (matches(dpy, e.xmap.window, argv[1])) {
        printf("%lld\n", at);
        return 0;
      }
    }
    const long long left = deadline - now_ns();
    if (left <= 0) return 1;
    poll(&fd, 1, (int)(left / 1000000 + 1));
  }
}
