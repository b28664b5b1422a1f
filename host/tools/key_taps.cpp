// Test tool: the keyboard as an operator's hands use it, by key codes, with the layout's group
// left as it is (xdotool locks the group it looks its keys up in, which undoes a switch to a
// layout's second language).
// Usage: key_taps [--group N] [combo ...]
//   --group N  locks group N first, as a layout switcher does (0 is the layout's first group)
//   combo      key codes joined by "+", pressed in order and let go in reverse ("37+58" is
//              Ctrl+M on a pc105 keyboard)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--group") == 0 && i + 1 < argc) {
      unsigned group = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      XkbLockGroup(dpy, XkbUseCoreKbd, group);
      XSync(dpy, False);
      XkbStateRec state{};
      XkbGetState(dpy, XkbUseCoreKbd, &state);
      if (state.locked_group != group) return 3;
      continue;
    }
    std::vector<unsigned> codes;
    std::string combo = argv[i];
    for (size_t at = 0; at <= combo.size();) {
      size_t plus = combo.find('+', at);
      if (plus == std::string::npos) plus = combo.size();
      codes.push_back(
          static_cast<unsigned>(std::strtoul(combo.substr(at, plus - at).c_str(), nullptr, 10)));
      at = plus + 1;
    }
    for (unsigned c : codes) XTestFakeKeyEvent(dpy, c, True, 0);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) XTestFakeKeyEvent(dpy, *c, False, 0);
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
  return 0;
}
