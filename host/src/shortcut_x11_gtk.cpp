// Global shortcuts on X11: XGrabKey on the root window for every combination of the lock
// modifiers (NumLock, CapsLock, ScrollLock), so the shortcut fires whatever locks are on.
#include <map>
#include <memory>

#include "host/shortcut.hpp"
#include "shortcut_parse.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status  // Xlib's macro; ours is mokrel::Status

namespace host {
namespace {

struct Grab {
  int keycode;
  unsigned mods;
  std::function<void(ShortcutState)> handler;
  bool down = false;
};

std::map<std::string, std::unique_ptr<Grab>>& grabs() {
  static std::map<std::string, std::unique_ptr<Grab>> g;
  return g;
}

Display* xdisplay() {
  GdkDisplay* d = gdk_display_get_default();
  if (d == nullptr || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return gdk_x11_display_get_xdisplay(d);
}

unsigned mask_of(Display* dpy, KeySym sym) {
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  unsigned mask = 0;
  for (int m = 0; m < 8; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == code) mask = 1u << m;
  XFreeModifiermap(map);
  return mask;
}

std::vector<unsigned> lock_variants(Display* dpy) {
  unsigned num = mask_of(dpy, XK_Num_Lock), scroll = mask_of(dpy, XK_Scroll_Lock);
  unsigned locks[3] = {LockMask, num ? num : Mod2Mask, scroll ? scroll : Mod5Mask};
  std::vector<unsigned> out;
  for (unsigned bits = 0; bits < 8; ++bits) {
    unsigned m = 0;
    for (int i = 0; i < 3; ++i)
      if (bits & (1u << i)) m |= locks[i];
    out.push_back(m);
  }
  return out;
}

unsigned lock_bits(Display* dpy) {
  unsigned m = 0;
  for (unsigned v : lock_variants(dpy)) m |= v;
  return m;
}

GdkFilterReturn filter(GdkXEvent* xev, GdkEvent*, gpointer) {
  XEvent* e = static_cast<XEvent*>(xev);
  if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
  Display* dpy = e->xkey.display;
  unsigned mods = e->xkey.state & ~lock_bits(dpy);
  bool press = e->type == KeyPress;
  for (auto& [text, g] : grabs()) {
    if (g->keycode != static_cast<int>(e->xkey.keycode)) continue;
    // A release may come after its modifiers were let go: match it by the key alone.
    if (press ? g->mods != mods : !g->down) continue;
    if (press == g->down) return GDK_FILTER_REMOVE;  // auto-repeat
    g->down = press;
    auto handler = g->handler;
    handler(press ? ShortcutState::Pressed : ShortcutState::Released);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

std::string canonical(const Accelerator& a) {
  return std::string(a.ctrl ? "ctrl+" : "") + (a.alt ? "alt+" : "") + (a.shift ? "shift+" : "") +
         (a.super ? "super+" : "") + a.key;
}

}  // namespace

mokrel::Status register_shortcut(App&, const std::string& text,
                         std::function<void(ShortcutState)> handler) {
  auto acc = parse_accelerator(text);
  if (!acc) return std::move(acc).take_error();
  Display* dpy = xdisplay();
  if (dpy == nullptr) return mokrel::err("no X11 display");
  std::string id = canonical(*acc);
  if (grabs().count(id)) return mokrel::err("HotKey already registered");
  KeySym sym = XStringToKeysym(acc->key.c_str());
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (code == 0) return mokrel::err("no key code for " + acc->key);
  unsigned mods = (acc->alt ? Mod1Mask : 0) | (acc->shift ? ShiftMask : 0) |
                  (acc->ctrl ? ControlMask : 0) | (acc->super ? Mod4Mask : 0);

  static bool installed = false;
  if (!installed) {
    gdk_window_add_filter(nullptr, filter, nullptr);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    installed = true;
  }
  GdkDisplay* gd = gdk_display_get_default();
  Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(gd);
  for (unsigned v : lock_variants(dpy)) XGrabKey(dpy, code, mods | v, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  int error = gdk_x11_display_error_trap_pop(gd);
  if (error != 0) {
    gdk_x11_display_error_trap_push(gd);
    for (unsigned v : lock_variants(dpy)) XUngrabKey(dpy, code, mods | v, root);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
    return mokrel::err(error == BadAccess ? "the key combination is held by another program"
                                          : "XGrabKey failed with error " + std::to_string(error));
  }
  grabs()[id] = std::make_unique<Grab>(Grab{code, mods, std::move(handler)});
  return {};
}

mokrel::Status unregister_shortcut(App&, const std::string& text) {
  auto acc = parse_accelerator(text);
  if (!acc) return std::move(acc).take_error();
  auto it = grabs().find(canonical(*acc));
  if (it == grabs().end()) return {};
  Display* dpy = xdisplay();
  if (dpy != nullptr) {
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    for (unsigned v : lock_variants(dpy))
      XUngrabKey(dpy, it->second->keycode, it->second->mods | v, DefaultRootWindow(dpy));
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
  }
  grabs().erase(it);
  return {};
}

bool is_shortcut_registered(App&, const std::string& text) {
  auto acc = parse_accelerator(text);
  return acc && grabs().count(canonical(*acc)) > 0;
}

}  // namespace host
