#include "key_places.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "shortcut_parse.hpp"

namespace {

// The keyboard of an X server set to `layout` (the evdev rules, as setxkbmap gives them), read
// from the installed layouts by libxkbcommon.
std::vector<host::KeyboardKey> keyboard(const std::string& layout) {
  std::unique_ptr<xkb_context, void (*)(xkb_context*)> ctx(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                           xkb_context_unref);
  xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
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

// Each row: on a layout, with a group active, the key pressed gives the browser `eventKey`;
// the keybind editor stores `stored` for it (web/app/huds/keybinds.rules.test.ts reads the same
// rows), and the host grabs that name on the very key that was pressed.
TEST(KeyPlaces, TheKeyPressedIsTheKeyGrabbedOnEveryLayout) {
  std::ifstream in(MOKREL_LAYOUT_KEYS);
  ASSERT_TRUE(in.good()) << MOKREL_LAYOUT_KEYS;
  auto table = nlohmann::json::parse(in);
  ASSERT_FALSE(table.empty());
  std::map<std::string, std::vector<host::KeyboardKey>> layouts;
  for (const auto& row : table) {
    std::string layout = row.at("layout"), stored = row.at("stored"), key = row.at("key");
    int group = row.at("group");
    SCOPED_TRACE(layout + " group " + std::to_string(group) + " " + key + " -> " + stored);
    auto [it, fresh] = layouts.try_emplace(layout);
    if (fresh) it->second = keyboard(layout);
    const auto& keys = it->second;
    const host::KeyboardKey* pressed = named(keys, key);
    ASSERT_NE(pressed, nullptr);
    ASSERT_LT(static_cast<size_t>(group), pressed->groups.size());
    // The keypad's digits are its second level, which NumLock gives.
    size_t level = row.at("shift").get<bool>() || row.value("numLock", false) ? 1 : 0;
    ASSERT_LT(level, pressed->groups[group].size());
    EXPECT_EQ(utf8(pressed->groups[group][level]), row.at("eventKey").get<std::string>());

    auto acc = host::parse_accelerator(stored);
    ASSERT_TRUE(acc.ok()) << acc.error();
    unsigned long sym = xkb_keysym_from_name(acc->key.c_str(), XKB_KEYSYM_NO_FLAGS);
    int code = host::grab_keycode(keys, acc->key, sym, acc->shift, group);
    const host::KeyboardKey* grabbed = nullptr;
    for (const auto& k : keys)
      if (k.code == code) grabbed = &k;
    ASSERT_NE(grabbed, nullptr) << "no key grabbed";
    EXPECT_EQ(grabbed->name, key);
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
