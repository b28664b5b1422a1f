#include "account_rules.hpp"

#include <gtest/gtest.h>

namespace account {
namespace {

TEST(AccountRules, Emails) {
  struct Case {
    const char* email;
    bool ok;
  } cases[] = {
      {"a@b.io", true},
      {"first.last+tag@example.co.uk", true},
      {"", false},
      {"no-at.example.com", false},
      {"@example.com", false},
      {"a@b", false},
      {"a@.io", false},
      {"a@b.", false},
      {"a@@b.io", false},
      {"a b@c.io", false},
      {"a@b.io\n", false},
      {"a\x7f@b.io", false},
  };
  for (auto& c : cases) EXPECT_EQ(valid_email(c.email), c.ok) << c.email;
  EXPECT_EQ(normalise_email("  Max.Power@Example.COM \t"), "max.power@example.com");
}

TEST(AccountRules, HandlesAndSuggestions) {
  struct Case {
    const char* handle;
    bool ok;
  } cases[] = {{"abc", true},
               {"Max_Power_1", true},
               {"ab", false},
               {"a234567890123456789012345", false},
               {"with space", false},
               {"dash-ed", false},
               {"\xc3\xa9t\xc3\xa9", false}};
  for (auto& c : cases) EXPECT_EQ(valid_handle(c.handle), c.ok) << c.handle;

  EXPECT_EQ(handle_from_email("Max.Power+1@example.com"), "max_power_1");
  EXPECT_EQ(handle_from_email("a@x.io"), "a__");
  EXPECT_EQ(handle_from_email("abcdefghijklmnopqrstuvwxyz@x.io"), "abcdefghijklmnopqrstuvwx");
}

TEST(AccountRules, LoopbackAddressesOnly) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:4321/cb/token", true},
      {"http://localhost:4321/cb", true},
      {"http://[::1]:4321/cb", true},
      {"http://127.0.0.1/cb", false},    // no port
      {"http://127.0.0.1:4321", false},  // no path
      {"https://127.0.0.1:4321/cb", false},
      {"http://evil.example:4321/cb", false},
      {"http://127.0.0.1.evil.example:80/cb", false},
      {"http://user@127.0.0.1:4321/cb", false},
      {"http://evil.example@127.0.0.1:4321/cb", false},
      {"http://127.0.0.1:4321/cb#frag", false},
      {"http://127.0.0.1:99999/cb", false},
      {"http://127.0.0.1:0/cb", false},
      {"http://127.0.0.1:4321\\@evil.example/", false},
      {"javascript:alert(1)", false},
  };
  for (auto& c : cases) EXPECT_EQ(valid_loopback_url(c.url), c.ok) << c.url;
}

TEST(AccountRules, ContentNames) {
  EXPECT_TRUE(valid_name("de_mirage"));
  EXPECT_TRUE(valid_name("linux-x86_64"));
  for (const char* bad : {"", "..", "a/b", "Mirage", "a%2Fb"}) EXPECT_FALSE(valid_name(bad)) << bad;
  EXPECT_TRUE(valid_version("1.2.0-beta.1+7"));
  for (const char* bad : {"", "1.0/..", "1 0"}) EXPECT_FALSE(valid_version(bad)) << bad;
}

}  // namespace
}  // namespace account
