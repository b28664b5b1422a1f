// Test tool: holds one key combination on the X display until killed, so tests can check
// how the program copes with a shortcut another client already owns.
// Usage: grab_key <keysym name> <modifier mask>   (prints "grabbed" once it holds it)
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return 1;
  KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(argv[1]));
  unsigned mods = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0));
  Window root = DefaultRootWindow(dpy);
  const unsigned locks[] = {0u, LockMask, Mod2Mask, LockMask | Mod2Mask};
  for (unsigned lock : locks)
    XGrabKey(dpy, code, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  std::puts("grabbed");
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
  }
}
