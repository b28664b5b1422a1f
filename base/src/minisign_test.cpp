/*
 * Checks signature parsing and verification from two sides. Keys from the test helper give exact
 * control over good, altered and foreign signatures, then the installed minisign tool supplies
 * signatures this program did not make. Both tests also send a public key through the base64 build
 * setting, so that path must yield a usable key too.
 */
#include "base/minisign.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "minisign_test_key.hpp"
#include "test_support.hpp"
#include "platform/process.hpp"

namespace mokrel {
namespace {

using testing::b64;
using testing::DevKey;
using testing::edit_trusted_comment;
using ::testing::HasSubstr;
using testing::read_file;
using testing::TempDir;

TEST(Minisign, VerifiesGoodSignaturesAndRefusesAlteredOnes) {
  // same_id shares its letter with key, yet its signature must fail on the contents and not as
  // "another key": a matching id alone is not enough.
  DevKey key('k'), other('o'), same_id('k');
  const std::string pkg =
      "\x7f"
      "ELF new program";
  auto k = parse_minisign_key(key.public_key_file());
  ASSERT_TRUE(k.ok()) << k.error();
  struct Case {
    const char* name;
    std::string sig;
    std::string message;
    // Compared as a substring, so the full message may say more.
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"Ed", key.sign(pkg, false), pkg, nullptr},
      {"ED", key.sign(pkg, true), pkg, nullptr},
      {"Ed changed file", key.sign(pkg, false), pkg + "!", "does not match"},
      {"ED changed file", key.sign(pkg, true), "x" + pkg.substr(1), "does not match"},
      {"edited trusted comment", edit_trusted_comment(key.sign(pkg, true)), pkg, "trusted comment"},
      {"another key", other.sign(pkg, true), pkg, "another key"},
      {"another key with the same id", same_id.sign(pkg, false), pkg, "does not match"},
      {"not a signature", "hello", pkg, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto st = minisign_verify(*k, c.sig, c.message);
    if (c.error == nullptr) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error();
    } else {
      // ASSERT leaves the test on an unexpected success, so error() is not read from a good
      // status.
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_THAT(st.error(), HasSubstr(c.error)) << c.name;
    }
  }
  // The build setting is the base64 text of the whole public-key file.
  auto setting = parse_minisign_key_setting(b64(key.public_key_file()));
  ASSERT_TRUE(setting.ok()) << setting.error();
  EXPECT_EQ(setting->public_key, k->public_key);
}

// Signatures made by the minisign tool itself, in both formats.
TEST(Minisign, AcceptsSignaturesOfTheMinisignTool) {
  auto tool = platform::find_program("minisign");
  if (!tool) GTEST_SKIP() << "minisign is not installed";
  TempDir tmp;
  // True only if the tool was waited for and exited with code 0.
  auto run = [&](std::vector<std::string> args) {
    platform::SpawnOptions o;
    o.program = tool->string();
    o.args = std::move(args);
    o.env = {{"HOME", tmp.path().string()}};
    o.capture_output = true;
    auto child = platform::spawn(o);
    EXPECT_TRUE(child.ok());
    auto st = child->wait();
    return st.ok() && st->code == 0;
  };
  auto pub = tmp / "dev.pub", sec = tmp / "dev.key", file = tmp / "pkg";
  // -W makes a key without a password; otherwise the tool would stop to ask for one.
  ASSERT_TRUE(run({"-G", "-W", "-p", pub.string(), "-s", sec.string()}));
  { std::ofstream(file, std::ios::binary) << std::string(100000, 'p'); }
  auto key = parse_minisign_key_setting(b64(read_file(pub)));
  ASSERT_TRUE(key.ok()) << key.error();
  for (bool legacy : {false, true}) {
    // One name per format, so the second pass does not meet the first pass's signature.
    auto sig = tmp / (legacy ? "pkg.Ed.minisig" : "pkg.ED.minisig");
    std::vector<std::string> args = {"-S", "-s",         sec.string(), "-m",          file.string(),
                                     "-x", sig.string(), "-t",         "mokrel 1.2.0"};
    // -l asks for the legacy format, which signs the file itself and not its hash, hence prehashed
    // == !legacy below.
    if (legacy) args.push_back("-l");
    ASSERT_TRUE(run(args));
    std::string sig_text = read_file(sig);
    auto parsed = parse_minisign_signature(sig_text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_TRUE(minisign_verify(*key, sig_text, read_file(file)).ok()) << legacy;
    // A single added byte must be enough to fail.
    EXPECT_FALSE(minisign_verify(*key, sig_text, read_file(file) + "x").ok()) << legacy;
    EXPECT_FALSE(minisign_verify(*key, edit_trusted_comment(sig_text), read_file(file)).ok())
        << legacy;
  }
}

}  // namespace
}  // namespace mokrel
