#include "key_places.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <fstream>
#include <map>
#include <memory>
#include <utility>
#include <nlohmann/json.hpp>

#include "shortcut_parse.hpp"

namespace {

// The keyboard of an X server set to `layout` ("us,ru", or "us(dvorak)" for a variant; the
// evdev rules, as setxkbmap gives them), read from the installed layouts by libxkbcommon.
std::vector<host::KeyboardKey> keyboard(const std::string& shown) {
  std::unique_ptr<xkb_context, void (*)(xkb_context*)> ctx(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                           xkb_context_unref);
  std::string layout = shown, variant;
  if (auto open = shown.find('('); open != std::string::npos) {
    layout = shown.substr(0, open);
    variant = shown.substr(open + 1, shown.size() - open - 2);
  }
  xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.c_str(), ""};
  std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> map(
      xkb_keymap_new_from_names(ctx.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
  std::vector<host::KeyboardKey> keys;
  if (!map) return keys;
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(map.get());
       kc <= xkb_keymap_max_keycode(map.get()); ++kc) {
    const char* name = xkb_keymap_key_get_name(map.get(), kc);
    if (name == nullptr) continue;
    host::KeyboardKey k{static_cast<int>(kc), name, {}};
    for (xkb_layout_index_t g = 0; g < xkb_keymap_num_layouts_for_key(map.get(), kc); ++g) {
      std::vector<unsigned long> levels;
      for (xkb_level_index_t l = 0; l < xkb_keymap_num_levels_for_key(map.get(), kc, g); ++l) {
        const xkb_keysym_t* syms = nullptr;
        int n = xkb_keymap_key_get_syms_by_level(map.get(), kc, g, l, &syms);
        levels.push_back(n > 0 ? syms[0] : 0);
      }
      k.groups.push_back(std::move(levels));
    }
    keys.push_back(std::move(k));
  }
  return keys;
}

const host::KeyboardKey* named(const std::vector<host::KeyboardKey>& keys, const std::string& n) {
  for (const auto& k : keys)
    if (k.name == n) return &k;
  return nullptr;
}

std::string utf8(unsigned long sym) {
  char buf[16] = {};
  int n = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(sym), buf, sizeof buf);
  return n > 1 ? std::string(buf) : std::string();
}

// The key code a bind text is grabbed on with `group` active (0: none), with its modifiers: two
// texts with equal answers are one shortcut, which the host lets only one of them have.
std::pair<int, std::string> key_of(const std::vector<host::KeyboardKey>& keys,
                                   const std::string& text, int group) {
  auto acc = host::parse_accelerator(text);
  if (!acc) return {0, "invalid: " + acc.error()};
  unsigned long sym = xkb_keysym_from_name(acc->key.c_str(), XKB_KEYSYM_NO_FLAGS);
  std::string mods = std::string(acc->ctrl ? "ctrl+" : "") + (acc->alt ? "alt+" : "") +
                     (acc->shift ? "shift+" : "") + (acc->super ? "super+" : "");
  return {host::grab_keycode(keys, acc->key, sym, acc->shift, group), mods};
}

// Each row: on a layout, with a group active, the key pressed gives the browser `eventKey`;
// the keybind editor stores `stored` for it and shows `label` (web/app/huds/huds.rules.test.ts
// reads the same rows). Every key of the main block is there, on us, de, fr, ru, ua, cz, tr,
// us(dvorak) and us,ru with each group active. The host grabs the stored bind on the very key
// that was pressed; it is the key of the program's Alt+R exactly where the row says `hotkey`,
// and the Latin letter an author would write for that key (`letter`) is the same shortcut.
TEST(KeyPlaces, TheKeyPressedIsTheKeyGrabbedOnEveryLayout) {
  std::ifstream in(MOKREL_LAYOUT_KEYS);
  ASSERT_TRUE(in.good()) << MOKREL_LAYOUT_KEYS;
  auto table = nlohmann::json::parse(in);
  ASSERT_GE(table.size(), 480u);
  std::map<std::string, std::vector<host::KeyboardKey>> layouts;
  for (const auto& row : table) {
    std::string layout = row.at("layout"), stored = row.at("stored"), key = row.at("key");
    int group = row.at("group");
    SCOPED_TRACE(layout + " group " + std::to_string(group) + " " + key + " -> " + stored);
    auto [it, fresh] = layouts.try_emplace(layout);
    if (fresh) it->second = keyboard(layout);
    const auto& keys = it->second;
    ASSERT_FALSE(keys.empty());
    const host::KeyboardKey* pressed = named(keys, key);
    ASSERT_NE(pressed, nullptr);
    // A key with fewer groups gives its first group's symbols.
    size_t g = static_cast<size_t>(group) < pressed->groups.size() ? group : 0;
    // The keypad's digits are its second level, which NumLock gives.
    size_t level = row.at("shift").get<bool>() || row.value("numLock", false) ? 1 : 0;
    ASSERT_LT(level, pressed->groups[g].size());
    std::string event_key = row.at("eventKey");
    std::string gives = utf8(pressed->groups[g][level]);
    EXPECT_EQ(gives.empty() ? "Dead" : gives, event_key);

    auto [code, mods] = key_of(keys, stored, group);
    ASSERT_EQ(code, pressed->code) << "grabbed on another key";
    bool on_hotkey = key_of(keys, "Alt+R", group) == std::pair{code, mods};
    EXPECT_EQ(on_hotkey, row.at("hotkey").get<bool>());
    if (row.contains("letter"))
      EXPECT_EQ(key_of(keys, row.at("letter"), group), (std::pair{code, mods}))
          << row.at("letter") << " names another key";
  }
}

TEST(KeyPlaces, NamesWithNoKeyOnTheKeyboard) {
  auto keys = keyboard("ru");
  EXPECT_EQ(
      host::grab_keycode(keys, "F5", xkb_keysym_from_name("F5", XKB_KEYSYM_NO_FLAGS), false, 0),
      named(keys, "FK05")->code);
  EXPECT_EQ(host::grab_keycode(keys, "F30", 0, false, 0), 0);
  EXPECT_EQ(host::grab_keycode({}, "m", 'm', false, 0), 0);
}

// AltGr's modifier (Mod5 on most layouts) is no lock: AltGr+key must not fire the key's bind.
TEST(KeyPlaces, OnlyRealLocksAreIgnored) {
  const unsigned caps = 1u << 1, mod2 = 1u << 4, mod3 = 1u << 5, mod5 = 1u << 7;
  EXPECT_EQ(host::lock_masks(caps, mod2, 0, mod5),
            (std::vector<unsigned>{0, caps, mod2, caps | mod2}));
  EXPECT_EQ(host::lock_masks(caps, mod2, mod3, mod5).size(), 8u);
  // ScrollLock mapped onto AltGr's modifier is not ignored.
  EXPECT_EQ(host::lock_masks(caps, mod2, mod5, mod5),
            (std::vector<unsigned>{0, caps, mod2, caps | mod2}));
  EXPECT_EQ(host::lock_masks(caps, 0, 0, 0), (std::vector<unsigned>{0, caps}));
}

}  // namespace
