/*
 * Checks the shortcut parser in two ways: against a list of texts with the exact Accelerator or
 * the refusal expected for each, and against the keybind editor's JSON table, where only
 * acceptance is compared and not the parsed key.
 */
#include "shortcut_parse.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

using host::Accelerator;

TEST(ShortcutParse, Table) {
  struct Case {
    const char* text;
    bool ok;
    Accelerator want;
  } cases[] = {
      {"Alt+R", true, {.alt = true, .key = "r"}},
      {"Alt+Shift+R", true, {.alt = true, .shift = true, .key = "r"}},
      {"alt+shift+s", true, {.alt = true, .shift = true, .key = "s"}},
      {"Ctrl+F5", true, {.ctrl = true, .key = "F5"}},
      {"Control+Space", true, {.ctrl = true, .key = "space"}},
      {"Super+KeyQ", true, {.super = true, .key = "KeyQ"}},
      {"Shift+Digit1", true, {.shift = true, .key = "1"}},
      {"F24", true, {.key = "F24"}},
      {"F25", false, {}},
      {"Alt+", false, {}},
      {"", false, {}},
      {"Hyper+R", false, {}},
      {"Alt+Bogus", false, {}},
  };
  for (const auto& c : cases) {
    auto r = host::parse_accelerator(c.text);
    // Asserted rather than expected, so that a text refused by mistake ends the test before the
    // result, which then holds no value, is dereferenced.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*r, c.want) << c.text;
    }
  }
}

// The keybind editor refuses a bind before it is saved when this parser would refuse it; the
// page's own check reads the same table (web/app/huds/bind-names.json), so the two agree.
TEST(ShortcutParse, AgreesWithTheKeybindEditorsTable) {
  std::ifstream in(MOKREL_BIND_NAMES);
  ASSERT_TRUE(in.good()) << MOKREL_BIND_NAMES;
  auto table = nlohmann::json::parse(in);
  ASSERT_TRUE(table.is_array());
  // With an empty table the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(table.empty());
  for (const auto& row : table) {
    std::string bind = row.at("bind").get<std::string>();
    EXPECT_EQ(host::parse_accelerator(bind).ok(), row.at("accepted").get<bool>()) << bind;
  }
}
