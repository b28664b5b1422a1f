// Global shortcuts on X11: XGrabKey on the root window for every combination of the lock
// modifiers (NumLock, CapsLock, ScrollLock), so the shortcut fires whatever locks are on.
//
// A shortcut is a key code and modifiers. Its text names the key (key_places.hpp's rule, over
// every group of the current layout), so two texts may name one key: that key then has one
// owner, the shortcut registered first, and a later text for it is refused; a layout change
// that moves a later shortcut onto an owned key leaves it waiting ("taken") until the key is
// free. So letting go of one shortcut never lets go of another's key.
//
// A press is matched by key code and modifiers; its release by key code alone, since the
// modifiers may be let go first. Auto-repeat is told apart by the server's detectable
// auto-repeat: a held key sends presses without releases, so a press of a key that is
// already down is a repeat. The lock modifiers are read from the modifier mapping once, and
// again only when the server reports that the mapping changed.
//
// Every shortcut keeps its text and is moved, or grabbed at last, whenever the layout, the
// active group or the modifier mapping changes; one that another program holds is also tried
// again on a timer, while any is held.
#include <algorithm>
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

// One registered shortcut, kept by its canonical text.
struct Grab {
  std::string key;  // the accelerator's key name
  KeySym sym;
  unsigned mods;
  unsigned long order;  // registration order: the first of two on one key owns it
  std::function<void(ShortcutState)> handler;
  std::function<void(ShortcutWait)> on_wait;
  int keycode = 0;                          // the key it names now, 0 for none
  ShortcutWait wait = ShortcutWait::NoKey;  // as last told
  bool grabbed = false;                     // grabbed on the X server now

  // Active and Held own their key: no other shortcut of the program takes it.
  bool owns_key() const {
    return keycode != 0 && (wait == ShortcutWait::Active || wait == ShortcutWait::Held);
  }
};

struct Shortcuts {
  std::map<std::string, std::unique_ptr<Grab>> grabs;  // by canonical text
  std::map<int, std::string> held;                     // key code -> the grab it pressed
  std::vector<unsigned> lock_variants;                 // empty until first read
  unsigned lock_bits = 0;
  unsigned long next_order = 0;
  bool paused = false;     // the keybind editor is capturing: nothing grabbed, nothing fires
  unsigned pause_gen = 0;  // the pause a resume timer belongs to
  guint retry_timer = 0;   // tries held combinations again while any is held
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

// Grabs `g` on its key in every lock variant; false when another program holds it.
bool take_key(Display* dpy, Grab& g, const std::vector<unsigned>& variants) {
  g.grabbed = set_grab(dpy, g.keycode, g.mods, variants, true) == 0;
  if (!g.grabbed) (void)set_grab(dpy, g.keycode, g.mods, variants, false);
  return g.grabbed;
}

// Lets go of `g`'s key (grabbed under `variants`) and forgets a press of it.
void let_go(Display* dpy, const std::string& id, Grab& g, const std::vector<unsigned>& variants) {
  if (g.grabbed) (void)set_grab(dpy, g.keycode, g.mods, variants, false);
  g.grabbed = false;
  Shortcuts& s = shortcuts();
  for (auto h = s.held.begin(); h != s.held.end();)
    h = h->second == id ? s.held.erase(h) : std::next(h);
}

int key_of(const std::vector<KeyboardKey>& keys, const Grab& g, int group) {
  return grab_keycode(keys, g.key, g.sym, (g.mods & ShiftMask) != 0, group);
}

// The shortcuts in the order they were registered.
std::vector<std::pair<const std::string*, Grab*>> in_order() {
  std::vector<std::pair<const std::string*, Grab*>> out;
  for (auto& [id, g] : shortcuts().grabs) out.emplace_back(&id, g.get());
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
  return out;
}

void tell(Grab& g, ShortcutWait before) {
  if (g.wait != before && g.on_wait) g.on_wait(g.wait);
}

gboolean retry_held(gpointer);
constexpr unsigned kRetrySeconds = 2;

void retry_while_held() {
  Shortcuts& s = shortcuts();
  if (s.retry_timer != 0) return;
  for (auto& [id, g] : s.grabs)
    if (g->wait == ShortcutWait::Held) {
      s.retry_timer = g_timeout_add_seconds(kRetrySeconds, retry_held, nullptr);
      return;
    }
}

// Puts every shortcut on the key it names now (`keys` with `group` active; null keeps the
// keys they have), the first registered owning a key two name, and grabs each owner that is
// not grabbed. Grabs were taken under the lock variants `old`; they are taken again under the
// current ones when those differ.
void place(Display* dpy, const std::vector<KeyboardKey>* keys, int group,
           const std::vector<unsigned>& old) {
  Shortcuts& s = shortcuts();
  const std::vector<unsigned>& now = lock_variants(dpy);
  auto order = in_order();
  std::map<std::pair<int, unsigned>, Grab*> owner;
  std::map<Grab*, int> want;
  for (auto& [id, g] : order) {
    int code = keys != nullptr ? key_of(*keys, *g, group) : g->keycode;
    want[g] = code;
    if (code != 0) owner.emplace(std::pair{code, g->mods}, g);
  }
  // Every grab that moves lets go first, so two shortcuts may trade keys.
  for (auto& [id, g] : order) {
    bool stays = want[g] == g->keycode && owner[{g->keycode, g->mods}] == g && old == now;
    if (g->grabbed && !stays) let_go(dpy, *id, *g, old);
  }
  for (auto& [id, g] : order) {
    ShortcutWait before = g->wait;
    g->keycode = want[g];
    if (g->keycode == 0)
      g->wait = ShortcutWait::NoKey;
    else if (owner[{g->keycode, g->mods}] != g)
      g->wait = ShortcutWait::Taken;
    else if (!s.paused)
      g->wait = g->grabbed || take_key(dpy, *g, now) ? ShortcutWait::Active : ShortcutWait::Held;
    else if (!g->owns_key())
      g->wait = ShortcutWait::Active;  // grabbed when the pause ends
    if (g->wait == ShortcutWait::Held && before != ShortcutWait::Held)
      std::fprintf(stderr, "[hotkey] %s: the key is held by another program\n", id->c_str());
    tell(*g, before);
  }
  retry_while_held();
}

// The layout, the group or the modifier mapping changed: read them again and put every
// shortcut on its key.
void refresh_grabs(Display* dpy) {
  Shortcuts& s = shortcuts();
  if (s.paused) return;  // unpausing reads the keyboard again
  int group = 0;
  std::vector<KeyboardKey> keys = read_keyboard(dpy, &group);
  std::vector<unsigned> old = s.lock_variants;
  s.lock_variants.clear();
  (void)lock_variants(dpy);
  if (old.empty()) old = s.lock_variants;
  // A keyboard read half-way through a change moves nothing: the change's next report does.
  place(dpy, keys.empty() ? nullptr : &keys, group, old);
}

// Tries every held combination again; the timer ends when none is held.
gboolean retry_held(gpointer) {
  Shortcuts& s = shortcuts();
  Display* dpy = xdisplay();
  bool any = false;
  for (auto& [id, g] : in_order()) {
    if (g->wait != ShortcutWait::Held) continue;
    if (dpy != nullptr && !s.paused && take_key(dpy, *g, lock_variants(dpy))) {
      g->wait = ShortcutWait::Active;
      std::fprintf(stderr, "[hotkey] %s: the other program let go of the key\n", id->c_str());
      tell(*g, ShortcutWait::Held);
    } else {
      any = true;
    }
  }
  if (any && dpy != nullptr) return G_SOURCE_CONTINUE;
  s.retry_timer = 0;
  return G_SOURCE_REMOVE;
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

unsigned mods_of(const Accelerator& a) {
  return (a.alt ? Mod1Mask : 0) | (a.shift ? ShiftMask : 0) | (a.ctrl ? ControlMask : 0) |
         (a.super ? Mod4Mask : 0);
}

std::string mods_text(unsigned mods) {
  return std::string(mods & ControlMask ? "ctrl+" : "") + (mods & Mod1Mask ? "alt+" : "") +
         (mods & ShiftMask ? "shift+" : "") + (mods & Mod4Mask ? "super+" : "");
}

// The shortcut that has `code` with `mods` now, if any.
const std::string* owner_of(int code, unsigned mods) {
  for (auto& [id, g] : shortcuts().grabs)
    if (g->owns_key() && g->keycode == code && g->mods == mods) return &id;
  return nullptr;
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
  install(dpy);
  auto g = std::make_unique<Grab>(Grab{acc->key,
                                       XStringToKeysym(acc->key.c_str()),
                                       mods_of(*acc),
                                       s.next_order++,
                                       std::move(handler),
                                       {}});
  int group = 0;
  std::vector<KeyboardKey> keys = read_keyboard(dpy, &group);
  g->keycode = key_of(keys, *g, group);
  if (const std::string* other = owner_of(g->keycode, g->mods); other != nullptr)
    return mokrel::err("the key of '" + *other + "' is registered already");
  Grab& kept = *g;
  s.grabs[id] = std::move(g);
  // The others stay where they are: this one is placed on the keyboard they were placed on.
  place(dpy, nullptr, group, lock_variants(dpy));
  kept.on_wait = std::move(on_wait);
  return kept.wait;
}

mokrel::Status unregister_shortcut(App&, const std::string& text) {
  auto acc = parse_accelerator(text);
  if (!acc) return std::move(acc).take_error();
  Shortcuts& s = shortcuts();
  std::string id = canonical(*acc);
  auto it = s.grabs.find(id);
  if (it == s.grabs.end()) return {};
  Display* dpy = xdisplay();
  if (dpy != nullptr) let_go(dpy, id, *it->second, lock_variants(dpy));
  s.grabs.erase(it);
  // A shortcut waiting for this one's key takes it now.
  if (dpy != nullptr) refresh_grabs(dpy);
  return {};
}

bool is_shortcut_registered(App&, const std::string& text) {
  auto acc = parse_accelerator(text);
  return acc && shortcuts().grabs.count(canonical(*acc)) > 0;
}

std::vector<std::string> shortcut_keys(App&, const std::vector<std::string>& texts) {
  std::vector<std::string> out(texts.size());
  Display* dpy = xdisplay();
  if (dpy == nullptr) return out;
  int group = 0;
  std::vector<KeyboardKey> keys = read_keyboard(dpy, &group);
  for (size_t i = 0; i < texts.size(); ++i) {
    auto acc = parse_accelerator(texts[i]);
    if (!acc) continue;
    unsigned mods = mods_of(*acc);
    int code = grab_keycode(keys, acc->key, XStringToKeysym(acc->key.c_str()),
                            (mods & ShiftMask) != 0, group);
    if (code != 0) out[i] = mods_text(mods) + "#" + std::to_string(code);
  }
  return out;
}

namespace {

// The longest a capture pauses the shortcuts: a page that went away while capturing never
// resumes.
constexpr unsigned kLongestPauseSeconds = 60;

void resume(Display* dpy) {
  shortcuts().paused = false;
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
  for (auto& [id, g] : s.grabs) let_go(dpy, id, *g, lock_variants(dpy));
  s.held.clear();
  s.paused = true;
  XFlush(dpy);
  g_timeout_add_seconds(kLongestPauseSeconds, resume_late, GUINT_TO_POINTER(++s.pause_gen));
  return {};
}

}  // namespace host
