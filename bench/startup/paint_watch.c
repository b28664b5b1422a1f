/* Times a program's first paint as the X server sees it: starts the program, waits for its
 * top-level window with the given title to be mapped, and reads back every area the program
 * draws (XDamage) until one holds more than one colour, that is, until something other than a
 * plain background is on the screen. The same measure for any program, with no help from it.
 *
 * Usage: paint_watch <title> <timeout ms> <program> [args...]
 * Prints "map <ms> paint <ms>" (milliseconds after the program was started) and ends the
 * program (SIGTERM, then SIGKILL); exits 1 when no paint came in time. With PAINT_WATCH_SHOT
 * set to a file name, the window as it was at that first paint is written there (PPM), to see
 * what was counted. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  return 0; /* windows come and go while we look at them */
}

static int has_title(Display* d, Window w, const char* title) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False),
       net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* v = NULL;
  int match = 0;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &v) ==
          Success &&
      v) {
    match = strcmp((const char*)v, title) == 0;
    XFree(v);
    if (match) return 1;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    match = strcmp(name, title) == 0;
    XFree(name);
  }
  return match;
}

/* Whether the rectangle of the window holds more than one colour. */
static int drawn(Display* d, Window w, int x, int y, unsigned wd, unsigned ht) {
  if (wd == 0 || ht == 0) return 0;
  XImage* img = XGetImage(d, w, x, y, wd, ht, AllPlanes, ZPixmap);
  if (!img) return 0;
  unsigned long first = XGetPixel(img, 0, 0);
  int other = 0;
  for (unsigned j = 0; j < ht && !other; ++j)
    for (unsigned i = 0; i < wd; ++i)
      if (XGetPixel(img, (int)i, (int)j) != first) {
        other = 1;
        break;
      }
  XDestroyImage(img);
  return other;
}

static void snapshot(Display* d, Window w, const char* file) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return;
  XImage* img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  FILE* f = img ? fopen(file, "wb") : NULL;
  if (f) {
    fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
    for (int j = 0; j < a.height; ++j)
      for (int i = 0; i < a.width; ++i) {
        unsigned long p = XGetPixel(img, i, j);
        unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8),
                                (unsigned char)p};
        fwrite(rgb, 1, 3, f);
      }
    fclose(f);
  }
  if (img) XDestroyImage(img);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: paint_watch <title> <timeout ms> <program> [args...]\n");
    return 2;
  }
  const char* title = argv[1];
  double timeout = atof(argv[2]);
  Display* d = XOpenDisplay(NULL);
  int ev_base, err_base;
  if (!d || !XDamageQueryExtension(d, &ev_base, &err_base)) {
    fprintf(stderr, "paint_watch: no X display with the DAMAGE extension\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  double t0 = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    close(ConnectionNumber(d));
    execvp(argv[3], argv + 3);
    perror("paint_watch: exec");
    _exit(127);
  }

  Window target = 0;
  double mapped = -1, painted = -1;
  while (painted < 0 && now_ms() - t0 < timeout) {
    if (!XPending(d)) {
      struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 20);
      if (waitpid(pid, NULL, WNOHANG) == pid) break;
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && !target && has_title(d, e.xmap.window, title)) {
      target = e.xmap.window;
      mapped = now_ms() - t0;
      XDamageCreate(d, target, XDamageReportRawRectangles);
      XWindowAttributes a;
      if (XGetWindowAttributes(d, target, &a) &&
          drawn(d, target, 0, 0, (unsigned)a.width, (unsigned)a.height))
        painted = now_ms() - t0;
    } else if (target && e.type == ev_base + XDamageNotify) {
      XDamageNotifyEvent* de = (XDamageNotifyEvent*)&e;
      if (de->drawable == target &&
          drawn(d, target, de->area.x, de->area.y, de->area.width, de->area.height))
        painted = now_ms() - t0;
    }
  }
  const char* shot = getenv("PAINT_WATCH_SHOT");
  if (painted >= 0 && shot) snapshot(d, target, shot);
  if (painted >= 0)
    printf("map %.0f paint %.0f\n", mapped, painted);
  else
    fprintf(stderr, "paint_watch: no paint of \"%s\" within %.0f ms (mapped: %.0f)\n", title,
            timeout, mapped);
  fflush(stdout);

  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, NULL, WNOHANG) == 0; ++i) usleep(20000);
  if (waitpid(pid, NULL, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  return painted >= 0 ? 0 : 1;
}
