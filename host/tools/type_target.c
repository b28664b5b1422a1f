/* Test tool for the end-to-end keyboard tests: another program's window that takes typing.
 * Opens a window titled "type target" and prints every key press's text to standard output as
 * it comes, so a test sees whether typing reached this program and not the one it left.
 * Usage: type_target */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>

int main(void) {
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) return 1;
  int screen = DefaultScreen(dpy);
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 100, 100, 480, 240, 1,
                                   BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  XStoreName(dpy, win, "type target");
  XWMHints hints = {.flags = InputHint, .input = True};
  XSetWMHints(dpy, win, &hints);
  XSelectInput(dpy, win, KeyPressMask | FocusChangeMask | ExposureMask);
  XMapWindow(dpy, win);
  XFlush(dpy);
  printf("mapped\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == FocusIn) {
      printf("focus\n");
      fflush(stdout);
    } else if (e.type == KeyPress) {
      char text[32];
      KeySym sym;
      int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, NULL);
      if (n > 0) {
        text[n] = '\0';
        printf("typed %s\n", text);
        fflush(stdout);
      }
    }
  }
}
