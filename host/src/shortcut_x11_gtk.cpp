// Global shortcuts on X11: XGrabKey on the root window for every combination of the lock
// modifiers (NumLock, CapsLock, ScrollLock), so the shortcut fires whatever locks are on.
//
// A press is matched by key code and modifiers; its release by key code alone, since the
// modifiers may be let go first. Auto-repeat is told apart by the server's detectable
// auto-repeat: a held key sends presses without releases, so a press of a key that is
// already down is a repeat. The lock modifiers are read from the modifier mapping once, and
// again only when the server reports that the mapping changed.
//
// Which key a shortcut's name is grabbed on is key_places.hpp's rule, over every group of the
// current layout. Each grab keeps its name and is moved, or grabbed at last, whenever the
// layout, the active group or the modifier mapping changes: a shortcut whose key the layout
// lacks, or another program held, is kept and tried again then.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "host/shortcut.hpp"
#include "key_places.hpp"
#include "shortcut_parse.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status  // Xlib's macro; ours is mokrel::Status

namespace host {
namespace {

constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

struct Grab {
  std::string key;  // the accelerator's key name
  KeySym sym;
  int keycode;   // 0 while the current layout has no key for it
  bool grabbed;  // false while another program holds the combination
  unsigned mods;
  std::function<void(ShortcutState)> handler;
  std::function<void(ShortcutWait)> on_wait;

  ShortcutWait wait() const {
    return keycode == 0 ? ShortcutWait::NoKey : grabbed ? ShortcutWait::Active : ShortcutWait::Held;
  }
};

struct Shortcuts {
  std::map<std::string, std::unique_ptr<Grab>> grabs;  // by canonical text
  std::map<int, std::string> held;                     // key code -> the grab it pressed
  std::vector<unsigned> lock_variants;                 // empty until first read
  unsigned lock_bits = 0;
  bool paused = false;     // the keybind editor is capturing: nothing grabbed, nothing fires
  unsigned pause_gen = 0;  // the pause a resume timer belongs to
  int xkb_event_base = -1;
  bool installed = false;
};

Shortcuts& shortcuts() {
  static Shortcuts s;
  return s;
}

Display* xdisplay() {
  GdkDisplay* d = gdk_display_get_default();
  if (d == nullptr || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return gdk_x11_display_get_xdisplay(d);
}

// The modifier mask of the keys giving `sym` (AltGr may sit on two keys, only one mapped).
unsigned mask_of(Display* dpy, const XModifierKeymap* map, KeySym sym) {
  unsigned mask = 0;
  for (int m = 0; m < 8; ++m)
    for (int k = 0; k < map->max_keypermod; ++k) {
      KeyCode code = map->modifiermap[m * map->max_keypermod + k];
      if (code != 0 && XkbKeycodeToKeysym(dpy, code, 0, 0) == sym) mask |= 1u << m;
    }
  return mask;
}

// The combinations of the lock modifiers the current mapping has (CapsLock, NumLock,
// ScrollLock); AltGr's level-3 modifier is no lock.
std::vector<unsigned> read_lock_variants(Display* dpy) {
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (map == nullptr) return lock_masks(LockMask, 0, 0, 0);
  unsigned num = mask_of(dpy, map, XK_Num_Lock);
  unsigned scroll = mask_of(dpy, map, XK_Scroll_Lock);
  unsigned levels = mask_of(dpy, map, XK_ISO_Level3_Shift) | mask_of(dpy, map, XK_Mode_switch) |
                    mask_of(dpy, map, XK_ISO_Level5_Shift);
  XFreeModifiermap(map);
  return lock_masks(LockMask, num, scroll, levels);
}

const std::vector<unsigned>& lock_variants(Display* dpy) {
  Shortcuts& s = shortcuts();
  if (s.lock_variants.empty()) {
    s.lock_variants = read_lock_variants(dpy);
    s.lock_bits = 0;
    for (unsigned v : s.lock_variants) s.lock_bits |= v;
  }
  return s.lock_variants;
}

// The keyboard's keys, groups and levels as the server has them now, read each time so a new
// layout is seen at once.
std::vector<KeyboardKey> read_keyboard(Display* dpy, int* group) {
  std::vector<KeyboardKey> keys;
  XkbStateRec state{};
  *group = XkbGetState(dpy, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) return keys;
  if (XkbGetNames(dpy, XkbKeyNamesMask, xkb) != Success) xkb->names = nullptr;
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
    KeyboardKey k;
    k.code = kc;
    if (xkb->names != nullptr && xkb->names->keys != nullptr)
      k.name.assign(xkb->names->keys[kc].name,
                    strnlen(xkb->names->keys[kc].name, XkbKeyNameLength));
    for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g) {
      std::vector<unsigned long> levels;
      for (int level = 0; level < XkbKeyGroupWidth(xkb, kc, g); ++level)
        levels.push_back(XkbKeySymEntry(xkb, kc, level, g));
      k.groups.push_back(std::move(levels));
    }
    keys.push_back(std::move(k));
  }
  XkbFreeKeyboard(xkb, 0, True);
  return keys;
}

// Grabs (or releases) one combination in every lock variant; returns the X error, if any.
int set_grab(Display* dpy, int keycode, unsigned mods, const std::vector<unsigned>& variants,
             bool grab) {
  GdkDisplay* gd = gdk_display_get_default();
  Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(gd);
  for (unsigned v : variants) {
    if (grab)
      XGrabKey(dpy, keycode, mods | v, root, False, GrabModeAsync, GrabModeAsync);
    else
      XUngrabKey(dpy, keycode, mods | v, root);
  }
  XSync(dpy, False);
  return gdk_x11_display_error_trap_pop(gd);
}

// Grabs `g` on `code` (0: none); false when another program holds it.
bool take_key(Display* dpy, Grab& g, int code, const std::vector<unsigned>& variants) {
  g.keycode = code;
  g.grabbed = code != 0 && set_grab(dpy, code, g.mods, variants, true) == 0;
  if (code != 0 && !g.grabbed) (void)set_grab(dpy, code, g.mods, variants, false);
  return g.grabbed;
}

// The layout, the group or the modifier mapping changed: read them again, move every grab
// whose key or lock variants moved and try again every one that is not grabbed.
void refresh_grabs(Display* dpy) {
  Shortcuts& s = shortcuts();
  if (s.paused) return;  // unpausing reads the keyboard again
  int group = 0;
  std::vector<KeyboardKey> keys = read_keyboard(dpy, &group);
  // A keyboard read half-way through a change moves nothing: the change's next report does.
  if (keys.empty()) return;
  std::vector<unsigned> old = s.lock_variants;
  s.lock_variants.clear();
  const std::vector<unsigned>& now = lock_variants(dpy);
  for (auto& [text, g] : s.grabs) {
    int code = grab_keycode(keys, g->key, g->sym, (g->mods & ShiftMask) != 0, group);
    if (code == g->keycode && old == now && g->grabbed) continue;
    ShortcutWait before = g->wait();
    if (g->grabbed && !old.empty()) (void)set_grab(dpy, g->keycode, g->mods, old, false);
    for (auto h = s.held.begin(); h != s.held.end();)
      h = h->second == text ? s.held.erase(h) : std::next(h);
    if (!take_key(dpy, *g, code, now) && code != 0 && before != ShortcutWait::Held)
      std::fprintf(stderr, "[hotkey] %s: the key of the new layout is held by another program\n",
                   text.c_str());
    if (g->wait() != before && g->on_wait) g->on_wait(g->wait());
  }
}

bool is_keyboard_change(const XEvent* e) {
  if (e->type == MappingNotify)
    return e->xmapping.request == MappingModifier || e->xmapping.request == MappingKeyboard;
  int base = shortcuts().xkb_event_base;
  if (base < 0 || e->type != base) return false;
  const auto* xkb = reinterpret_cast<const XkbEvent*>(e);
  switch (xkb->any.xkb_type) {
    case XkbNewKeyboardNotify:
      return true;
    case XkbMapNotify:
      return (xkb->map.changed & (XkbModifierMapMask | XkbKeySymsMask)) != 0;
    case XkbStateNotify:
      return (xkb->state.changed & XkbGroupStateMask) != 0;
    default:
      return false;
  }
}

void fire(const std::string& id, ShortcutState state) {
  auto it = shortcuts().grabs.find(id);
  if (it == shortcuts().grabs.end()) return;
  auto handler = it->second->handler;  // the handler may unregister its own shortcut
  handler(state);
}

GdkFilterReturn filter(GdkXEvent* xev, GdkEvent*, gpointer) {
  XEvent* e = static_cast<XEvent*>(xev);
  Shortcuts& s = shortcuts();
  if (e->type != KeyPress && e->type != KeyRelease) {
    if (is_keyboard_change(e)) refresh_grabs(e->xany.display);
    return GDK_FILTER_CONTINUE;
  }
  int keycode = static_cast<int>(e->xkey.keycode);
  if (e->type == KeyRelease) {
    auto held = s.held.find(keycode);
    if (held == s.held.end()) return GDK_FILTER_CONTINUE;
    std::string id = std::move(held->second);
    s.held.erase(held);
    fire(id, ShortcutState::Released);
    return GDK_FILTER_REMOVE;
  }
  if (s.paused) return GDK_FILTER_CONTINUE;
  if (s.held.count(keycode)) return GDK_FILTER_REMOVE;  // auto-repeat of a held shortcut
  lock_variants(e->xkey.display);
  unsigned mods = e->xkey.state & kModifierBits & ~s.lock_bits;
  for (auto& [id, g] : s.grabs) {
    if (!g->grabbed || g->keycode != keycode || g->mods != mods) continue;
    s.held[keycode] = id;
    std::string pressed = id;
    fire(pressed, ShortcutState::Pressed);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

void install(Display* dpy) {
  Shortcuts& s = shortcuts();
  if (s.installed) return;
  s.installed = true;
  gdk_window_add_filter(nullptr, filter, nullptr);
  int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(dpy, &opcode, &s.xkb_event_base, &error_base, &major, &minor))
    s.xkb_event_base = -1;
  if (s.xkb_event_base >= 0) {
    // Layout and group changes, besides whatever GDK itself asked for.
    unsigned long maps = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy, XkbUseCoreKbd, maps, maps);
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  }
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy, True, &supported);
  if (!supported)
    std::fputs("[hotkey] the X server has no detectable auto-repeat: a held key repeats\n", stderr);
}

std::string canonical(const Accelerator& a) {
  return std::string(a.ctrl ? "ctrl+" : "") + (a.alt ? "alt+" : "") + (a.shift ? "shift+" : "") +
         (a.super ? "super+" : "") + a.key;
}

}  // namespace

mokrel::Result<ShortcutWait> register_shortcut(App&, const std::string& text,
                                               std::function<void(ShortcutState)> handler,
                                               std::function<void(ShortcutWait)> on_wait) {
  auto acc = parse_accelerator(text);
  if (!acc) return std::move(acc).take_error();
  Display* dpy = xdisplay();
  if (dpy == nullptr) return mokrel::err("no X11 display");
  Shortcuts& s = shortcuts();
  std::string id = canonical(*acc);
  if (s.grabs.count(id)) return mokrel::err("HotKey already registered");
  unsigned mods = (acc->alt ? Mod1Mask : 0) | (acc->shift ? ShiftMask : 0) |
                  (acc->ctrl ? ControlMask : 0) | (acc->super ? Mod4Mask : 0);
  auto g = std::make_unique<Grab>(Grab{acc->key, XStringToKeysym(acc->key.c_str()), 0, false, mods,
                                       std::move(handler), std::move(on_wait)});
  install(dpy);
  int group = 0;
  std::vector<KeyboardKey> keys = read_keyboard(dpy, &group);
  (void)take_key(dpy, *g, grab_keycode(keys, g->key, g->sym, (g->mods & ShiftMask) != 0, group),
                 lock_variants(dpy));
  ShortcutWait wait = g->wait();
  s.grabs[id] = std::move(g);
  return wait;
}

mokrel::Status unregister_shortcut(App&, const std::string& text) {
  auto acc = parse_accelerator(text);
  if (!acc) return std::move(acc).take_error();
  Shortcuts& s = shortcuts();
  std::string id = canonical(*acc);
  auto it = s.grabs.find(id);
  if (it == s.grabs.end()) return {};
  if (Display* dpy = xdisplay(); dpy != nullptr && it->second->grabbed)
    (void)set_grab(dpy, it->second->keycode, it->second->mods, lock_variants(dpy), false);
  for (auto h = s.held.begin(); h != s.held.end();)
    h = h->second == id ? s.held.erase(h) : std::next(h);
  s.grabs.erase(it);
  return {};
}

bool is_shortcut_registered(App&, const std::string& text) {
  auto acc = parse_accelerator(text);
  return acc && shortcuts().grabs.count(canonical(*acc)) > 0;
}

namespace {

// The longest a capture keeps the keyboard: a page that went away while capturing never
// resumes.
constexpr unsigned kLongestPauseSeconds = 60;

void resume(Display* dpy) {
  Shortcuts& s = shortcuts();
  XUngrabKeyboard(dpy, CurrentTime);
  s.paused = false;
  for (auto& [text, g] : s.grabs) {
    if (!g->grabbed) continue;
    ShortcutWait before = g->wait();
    (void)take_key(dpy, *g, g->keycode, lock_variants(dpy));
    if (g->wait() != before && g->on_wait) g->on_wait(g->wait());
  }
  refresh_grabs(dpy);
}

gboolean resume_late(gpointer gen) {
  Shortcuts& s = shortcuts();
  Display* dpy = xdisplay();
  if (dpy != nullptr && s.paused && s.pause_gen == GPOINTER_TO_UINT(gen)) {
    std::fputs("[hotkey] a keybind capture never ended: shortcuts resumed\n", stderr);
    resume(dpy);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

mokrel::Status pause_shortcuts(App&, bool paused) {
  Display* dpy = xdisplay();
  if (dpy == nullptr) return mokrel::err("no X11 display");
  Shortcuts& s = shortcuts();
  if (s.paused == paused) return {};
  install(dpy);
  if (!paused) {
    resume(dpy);
    return {};
  }
  for (auto& [text, g] : s.grabs)
    if (g->grabbed) (void)set_grab(dpy, g->keycode, g->mods, lock_variants(dpy), false);
  s.held.clear();
  s.paused = true;
  // Every key to the focused window, also one another program grabs. A keyboard another
  // program holds actively is not taken: the editor says when no key arrives.
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus != None && focus != PointerRoot)
    XGrabKeyboard(dpy, focus, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(dpy);
  g_timeout_add_seconds(kLongestPauseSeconds, resume_late, GUINT_TO_POINTER(++s.pause_gen));
  return {};
}

}  // namespace host
