#include "key_places.hpp"

#include <cstring>

namespace host {
namespace {

// Keys named by their place on a US keyboard.
struct Place {
  const char* key;
  const char* name;
} const kPlaces[] = {
    {"1", "AE01"},
    {"2", "AE02"},
    {"3", "AE03"},
    {"4", "AE04"},
    {"5", "AE05"},
    {"6", "AE06"},
    {"7", "AE07"},
    {"8", "AE08"},
    {"9", "AE09"},
    {"0", "AE10"},
    {"minus", "AE11"},
    {"equal", "AE12"},
    {"comma", "AB08"},
    {"period", "AB09"},
    {"slash", "AB10"},
    {"grave", "TLDE"},
    // The main block's other keys by their place names (the page's names of a key's place).
    {"BracketLeft", "AD11"},
    {"BracketRight", "AD12"},
    {"Backslash", "BKSL"},
    {"Semicolon", "AC10"},
    {"Quote", "AC11"},
    {"IntlBackslash", "LSGT"},
    // The keypad, by its place: a keyboard may give its symbols on other keys too.
    {"KP_0", "KP0"},
    {"KP_1", "KP1"},
    {"KP_2", "KP2"},
    {"KP_3", "KP3"},
    {"KP_4", "KP4"},
    {"KP_5", "KP5"},
    {"KP_6", "KP6"},
    {"KP_7", "KP7"},
    {"KP_8", "KP8"},
    {"KP_9", "KP9"},
    {"KP_Decimal", "KPDL"},
    {"KP_Add", "KPAD"},
    {"KP_Subtract", "KPSU"},
    {"KP_Multiply", "KPMU"},
    {"KP_Divide", "KPDV"},
};

// The letters' places on a US keyboard, row by row.
struct Row {
  const char* letters;
  const char* prefix;
} const kLetterRows[] = {{"qwertyuiop", "AD"}, {"asdfghjkl", "AC"}, {"zxcvbnm", "AB"}};

int code_named(const std::vector<KeyboardKey>& keys, const std::string& name) {
  for (const auto& k : keys)
    if (k.name == name) return k.code;
  return 0;
}

// The place of a letter ("m") or a place name ("KeyM") on a US keyboard.
std::string letter_place(const std::string& key) {
  char letter = key.size() == 1 ? key[0] : key.size() == 4 && key.rfind("Key", 0) == 0 ? key[3] : 0;
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter == '\0') return {};
  for (const auto& row : kLetterRows)
    if (const char* at = std::strchr(row.letters, letter); at != nullptr) {
      int n = static_cast<int>(at - row.letters) + 1;
      return std::string(row.prefix) + (n < 10 ? "0" : "") + std::to_string(n);
    }
  return {};
}

// The first key giving `sym` on its unshifted, then its shifted level, in the group `pick`
// chooses for each key (-1: none).
template <typename Pick>
int find_sym(const std::vector<KeyboardKey>& keys, unsigned long sym, Pick pick) {
  for (size_t level = 0; level < 2; ++level)
    for (const auto& k : keys)
      for (int g = 0; g < static_cast<int>(k.groups.size()); ++g)
        if (pick(k, g) && level < k.groups[g].size() && k.groups[g][level] == sym) return k.code;
  return 0;
}

}  // namespace

int grab_keycode(const std::vector<KeyboardKey>& keys, const std::string& key, unsigned long sym,
                 bool shift, int group) {
  // Shift with a letter is the key whose shifted level gives the capital: Shift+I on a Turkish
  // layout is the ı key, not the i key (whose capital is İ).
  if (shift && sym >= 'a' && sym <= 'z') sym -= 'a' - 'A';
  for (const auto& p : kPlaces)
    if (key == p.key) return code_named(keys, p.name);
  // A place name is that place, whatever the layout's groups give elsewhere.
  if (key.rfind("Key", 0) == 0) return code_named(keys, letter_place(key));
  if (sym != 0) {
    // A key with fewer groups than the active one gives its first group's symbols.
    auto active = [group](const KeyboardKey& k, int g) {
      return g == (group < static_cast<int>(k.groups.size()) ? group : 0);
    };
    if (int code = find_sym(keys, sym, active)) return code;
    if (int code = find_sym(keys, sym, [](const KeyboardKey&, int) { return true; })) return code;
  }
  std::string place = letter_place(key);
  return place.empty() ? 0 : code_named(keys, place);
}

std::vector<unsigned> lock_masks(unsigned caps, unsigned num, unsigned scroll,
                                 unsigned level_keys) {
  std::vector<unsigned> locks;
  for (unsigned m : {caps, num, scroll})
    if (m != 0 && (m & level_keys) == 0 && (m & (m - 1)) == 0) {
      bool seen = false;
      for (unsigned l : locks) seen = seen || l == m;
      if (!seen) locks.push_back(m);
    }
  std::vector<unsigned> out;
  for (unsigned bits = 0; bits < (1u << locks.size()); ++bits) {
    unsigned m = 0;
    for (size_t i = 0; i < locks.size(); ++i)
      if (bits & (1u << i)) m |= locks[i];
    out.push_back(m);
  }
  return out;
}

}  // namespace host
