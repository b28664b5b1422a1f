#include "app/app_config.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.hpp"

namespace mokrel {
namespace {

// The host's own words follow the language the page keeps; a settings file that keeps none,
// or that cannot be read, leaves the choice to the system's locale.
TEST(AppConfig, TheKeptLanguageIsReadFromTheSettingsFile) {
  testing::TempDir tmp;
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    std::string want;
  } cases[] = {
      {"a kept choice", R"({"gsiPort": 9940, "language": "pt-BR"})", "pt-BR"},
      {"no choice kept", R"({"gsiPort": 9940})", ""},
      {"no file", nullptr, ""},
      {"not JSON", R"({"language": "ru",)", ""},
      {"a wrong type", R"({"language": 7})", ""},
      {"not an object", R"(["ru"])", ""},
  };
  for (const auto& c : cases) {
    auto file = tmp / "settings.json";
    std::filesystem::remove(file);
    if (c.text) std::ofstream(file) << c.text;
    EXPECT_EQ(kept_language(file), c.want) << c.what;
  }
}

}  // namespace
}  // namespace mokrel
