#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The native command names the page's wrappers call: every `invoke("name"` (with or without a
// type argument, across lines) in the front end's native modules, tests left out. Plugin
// operations (`plugin:<name>|<op>`) are the plugins' own, not rows of the table.
std::set<std::string> page_command_names(const fs::path& dir) {
  static const std::regex call(R"(\binvoke\s*(?:<[^()]*?>)?\s*\(\s*["']([a-z0-9_]+)["'])");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() != ".ts" || file.find(".test.") != std::string::npos) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
      names.insert((*it)[1].str());
  }
  return names;
}

}  // namespace

// Every native command the page calls has its row; a name missing here is a page feature
// that fails with "Command … not found" only when its button is pressed.
TEST(CommandTable, HasEveryCommandThePageCalls) {
  const auto names = page_command_names(MOKREL_WEB_NATIVE_DIR);
  // The reading itself: the page calls far more than a handful, and a known one is among them.
  ASSERT_GT(names.size(), 40u);
  ASSERT_TRUE(names.count("first_account_check"));
  mokrel::Dispatcher d = mokrel::command_table({});
  for (const auto& n : names)
    EXPECT_TRUE(d.has(n)) << n << " is called by web/core/native but has no row";
}
