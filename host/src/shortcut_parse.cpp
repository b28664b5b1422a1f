/*
 * Turns the text of a shortcut into modifier flags and one key name. parse_accelerator cuts the
 * text at each plus sign; every part but the last has to be a modifier, and the last has to be a
 * key, tried as a single character, a DOM code, a function key and then a name from the table.
 * Different spellings end in the same Accelerator, so "Control+Space" and "ctrl+space" compare
 * equal. parse_shortcut runs the same parse and keeps only the verdict or the error.
 */
#include "shortcut_parse.hpp"

#include <algorithm>
#include <cctype>

#include "host/shortcut.hpp"

namespace host {
namespace {

std::string lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Named keys the page may use, mapped to X keysym names.
struct Named {
  // Has to be in lower case, since the typed part is lowered before it is compared.
  const char* name;
  const char* keysym;
} const kNamed[] = {
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Prior"},
    {"pagedown", "Next"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"minus", "minus"},
    {"equal", "equal"},
    {"comma", "comma"},
    {"period", "period"},
    {"slash", "slash"},
    {"backquote", "grave"},
    // Keys of the main block named by their place, whatever the layout prints on them.
    {"bracketleft", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"backslash", "Backslash"},
    {"semicolon", "Semicolon"},
    {"quote", "Quote"},
    {"intlbackslash", "IntlBackslash"},
    {"numpad0", "KP_0"},
    {"numpad1", "KP_1"},
    {"numpad2", "KP_2"},
    {"numpad3", "KP_3"},
    {"numpad4", "KP_4"},
    {"numpad5", "KP_5"},
    {"numpad6", "KP_6"},
    {"numpad7", "KP_7"},
    {"numpad8", "KP_8"},
    {"numpad9", "KP_9"},
    {"numpadadd", "KP_Add"},
    {"numpadsubtract", "KP_Subtract"},
    {"numpadmultiply", "KP_Multiply"},
    {"numpaddivide", "KP_Divide"},
    {"numpaddecimal", "KP_Decimal"},
};

}  // namespace

mokrel::Result<Accelerator> parse_accelerator(const std::string& text) {
  Accelerator a;
  size_t start = 0;
  std::vector<std::string> parts;
  while (true) {
    size_t plus = text.find('+', start);
    // "Alt+" yields "Alt" and an empty part, and an empty text yields one empty part; the empty
    // check below refuses both.
    parts.push_back(
        text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  auto bad = [&] { return mokrel::err("invalid shortcut: " + text); };
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string p = lower(parts[i]);
    // Trim blanks around each part.
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    while (!p.empty() && p.back() == ' ') p.pop_back();
    if (p.empty()) return bad();
    // The last part is only ever read as a key, so "Alt" alone is refused: no key has that name.
    bool last = i + 1 == parts.size();
    if (!last) {
      // Repeating a modifier changes nothing. "cmd" sets super, while "cmdorctrl" sets ctrl.
      if (p == "alt" || p == "option")
        a.alt = true;
      else if (p == "shift")
        a.shift = true;
      else if (p == "ctrl" || p == "control")
        a.ctrl = true;
      else if (p == "super" || p == "meta" || p == "cmd" || p == "command")
        a.super = true;
      else if (p == "commandorcontrol" || p == "cmdorctrl")
        a.ctrl = true;
      else
        return bad();
      continue;
    }
    if (p.size() == 1 && std::isalnum(static_cast<unsigned char>(p[0]))) {
      // The letter is already lowered: "R" gives "r", and only a written Shift sets the shift
      // flag.
      a.key = p;
    } else if (p.rfind("key", 0) == 0 && p.size() == 4 && std::isalpha((unsigned char)p[3])) {
      // "KeyQ" (DOM code form): the place of Q on a US keyboard, whatever letter is there.
      a.key = std::string("Key") + static_cast<char>(std::toupper((unsigned char)p[3]));
    } else if (p.rfind("digit", 0) == 0 && p.size() == 6 && std::isdigit((unsigned char)p[5])) {
      a.key = p.substr(5);
    } else if (p[0] == 'f' && p.size() <= 3 && p.size() >= 2 &&
               std::all_of(p.begin() + 1, p.end(), ::isdigit)) {
      // At most two digits get here, so stoi cannot overflow. "F05" becomes "F5"; "F0" and "F25"
      // are refused.
      int n = std::stoi(p.substr(1));
      if (n < 1 || n > 24) return bad();
      a.key = "F" + std::to_string(n);
    } else {
      bool found = false;
      for (const auto& n : kNamed)
        if (p == n.name) {
          a.key = n.keysym;
          found = true;
        }
      if (!found) return bad();
    }
  }
  if (a.key.empty()) return bad();
  return a;
}

mokrel::Status parse_shortcut(const std::string& text) {
  auto a = parse_accelerator(text);
  if (!a) return std::move(a).take_error();
  return {};
}

}  // namespace host
