/*
 * Tests the checks a page's message passes and the script that carries the session key. The
 * message tests feed JSON text to check_message under one fixed policy and look at the result, the
 * error text and the id handed back through the pointer. The script tests compare bridge_script
 * with the JSON form of a key and with bridge.js read from the source tree.
 */
#include "ipc.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_support.hpp"

namespace {

// "main" matches the whole label and "hud-*" a prefix, so "hud-x" passes and "other" does not; of
// the plugin operations only the two listed pass.
host::IpcPolicy policy() {
  return {"k3y", {"main", "hud-*"}, {"plugin:sql|load", "plugin:store|get"}};
}

TEST(IpcChecks, RunInOrderAndNameTheFirstFailure) {
  struct Case {
    const char* text;
    const char* uri;
    const char* label;
    const char* error;  // empty: accepted
  } cases[] = {
      {R"({"key":"k3y","id":1,"cmd":"gsi_port","args":{}})", "app://localhost/", "main", ""},
      {R"({"key":"k3y","id":1,"cmd":"plugin:sql|load","args":{"db":"x"}})",
       "app://localhost/players", "main", ""},
      {R"({"key":"k3y","id":1,"cmd":"gsi_port"})", "app://localhost", "hud-x", ""},
      {R"(not json)", "app://localhost/", "main", "malformed IPC message"},
      {R"({"key":"bad","id":1,"cmd":"gsi_port"})", "app://localhost/", "main", "IPC key mismatch"},
      // The key is checked before the origin.
      {R"({"key":"bad","id":1,"cmd":"gsi_port"})", "http://evil/", "main", "IPC key mismatch"},
      {R"({"key":"k3y","id":1,"cmd":"gsi_port"})", "http://127.0.0.1:9940/hud/x/", "main",
       "IPC call from a page off the app origin"},
      {R"({"key":"k3y","id":1,"cmd":"gsi_port"})", "app://localhost.evil/", "main",
       "IPC call from a page off the app origin"},
      {R"({"key":"k3y","id":1,"cmd":"gsi_port"})", "app://localhost/", "other",
       "Command gsi_port not allowed for window other"},
      {R"({"key":"k3y","id":1,"cmd":"plugin:fs|write_file"})", "app://localhost/", "main",
       "fs|write_file not allowed. Permissions associated with this command: none for window "
       "main"},
  };
  for (const auto& c : cases) {
    double id = -1;
    auto r = host::check_message(c.text, c.uri, c.label, policy(), &id);
    // An empty expected error means the call must pass; r.error() in the message is evaluated only
    // when the check fails.
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      // The whole text is compared, so a row with two faults, a bad key and a foreign origin,
      // shows which check came first.
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(IpcChecks, ArrayArgsAreARawPayload) {
  double id = 0;
  auto r = host::check_message(R"({"key":"k3y","id":7,"cmd":"import_hud_bytes","args":[1,2]})",
                               "app://localhost/", "main", policy(), &id);
  ASSERT_TRUE(r.ok());
  // An array sets this flag and is not copied into args, which stays an empty object.
  EXPECT_TRUE(r->raw_payload);
  EXPECT_EQ(id, 7);
}

TEST(IpcChecks, LoneSurrogatesReadAsTheReplacementCharacter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"("a\ud83d")", R"("a\ufffd")"},                        // high one at the end
      {R"("\ud83dx")", R"("\ufffdx")"},                        // high one before a letter
      {R"("\ude00")", R"("\ufffd")"},                          // low one alone
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},  // a high one, then a pair
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},              // a pair stays
      {R"("\\ud83d")", R"("\\ud83d")"},                        // an escaped backslash, then text
      {R"("\\\ud83d")", R"("\\\ufffd")"},                      // ... then a lone one
      {R"("\u00e9\n")", R"("\u00e9\n")"},                      // other escapes stay
      {R"("\ud8")", R"("\ud8")"},                              // too short: left to the parser
  };
  for (const auto& c : cases) EXPECT_EQ(host::mend_lone_surrogates(c.in), c.out) << c.in;

  // The call is read and answered, the half emoji as U+FFFD.
  double id = -1;
  auto r =
      host::check_message(R"({"key":"k3y","id":4,"cmd":"gsi_port","args":{"name":"Team \ud83d"}})",
                          "app://localhost/", "main", policy(), &id);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(id, 4);
  // The three bytes are U+FFFD in UTF-8.
  EXPECT_EQ(r->args["name"], "Team \xEF\xBF\xBD");
}

TEST(BridgeScript, EmbedsTheKeyAsAJsonString) {
  // The quote inside the key must come out as \" or it would end the script's string early.
  std::string s = host::bridge_script("a\"b");
  EXPECT_NE(s.find(R"(var KEY = "a\"b";)"), std::string::npos);
}

TEST(BridgeScript, IsBridgeJsByteForByteWithOnlyTheKeyFilledIn) {
  auto path = mokrel::testing::source_file("host/src/bridge.js");
  // Binary mode keeps the line endings as they are, which a byte comparison needs.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << path;
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto at = file.find(host::kBridgeKeyPlaceholder);
  ASSERT_NE(at, std::string::npos);
  // The placeholder stands without quotes in bridge.js; the JSON form of the key brings its own.
  file.replace(at, host::kBridgeKeyPlaceholder.size(), "\"k\"");
  EXPECT_EQ(host::bridge_script("k"), file);
}

}  // namespace
