/*
 * Checks that signatures made by the signer are accepted by the updater's own minisign code, and
 * that unusable keys are refused with the right message. Keys come from the build folder when it
 * has one, otherwise from fresh pairs in both file formats. Each refusal case is built to pass the
 * earlier checks in `parse` and fail at a chosen one.
 */
#include "update_signer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/minisign.hpp"
#include "test_keys.hpp"

namespace account {
namespace {

using testing::KeyFiles;
using testing::make_keys;

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A failed ASSERT leaves only this helper, not the calling test, which goes on with its next line.
void expect_round_trip(const std::string& secret, const std::string& public_key) {
  auto signer = UpdateSigner::parse(secret);
  ASSERT_TRUE(signer) << signer.error();
  auto pub = mokrel::parse_minisign_key(public_key);
  ASSERT_TRUE(pub) << pub.error();
  std::string package = "the new program";
  EXPECT_TRUE(
      mokrel::minisign_verify(*pub, signer->sign(package, "timestamp:1\tfile:package"), package));
}

TEST(UpdateSigner, SignsWithTheBuildsDevelopmentKey) {
  // The key pair minisign made in the build folder, whose public half the updater trusts.
  std::filesystem::path dir = MOKREL_DEV_KEY_DIR;
  if (!std::filesystem::exists(dir / "update.key"))
    GTEST_SKIP() << "no development key (minisign missing)";
  expect_round_trip(read_text(dir / "update.key"), read_text(dir / "update.pub"));
  // The round trip above parses text already read; this covers the path that opens the file.
  ASSERT_TRUE(UpdateSigner::load(dir / "update.key"));
}

TEST(UpdateSigner, SignaturesVerifyWithTheUpdaterAgainstThePublicKey) {
  KeyFiles with_checksum = make_keys(true);
  expect_round_trip(with_checksum.secret, with_checksum.public_key);
  KeyFiles keys = make_keys();
  auto signer = UpdateSigner::parse(keys.secret);
  ASSERT_TRUE(signer) << signer.error();
  auto pub = mokrel::parse_minisign_key(keys.public_key);
  ASSERT_TRUE(pub) << pub.error();

  std::string package(100000, '\0');
  // A repeating pattern in which neighbouring bytes differ: index 9 gives 279, stored as 23.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 31);
  std::string sig = signer->sign(package, "timestamp:1700000000\tfile:package");
  EXPECT_TRUE(mokrel::minisign_verify(*pub, sig, package)) << sig;
  auto parsed = mokrel::parse_minisign_signature(sig);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->prehashed);
  EXPECT_FALSE(mokrel::minisign_verify(*pub, sig, package + "x"));
  // Carried as the base64 of the signature file.
  EXPECT_EQ(mokrel::base64_decode(base64(sig)).value(), sig);
}

TEST(UpdateSigner, RefusesKeysItCannotUse) {
  KeyFiles keys = make_keys(true);
  std::string damaged = keys.secret;
  // The text ends in a newline, so this is base64 digit 203 of 212, which falls in byte 152; the
  // checksum fills bytes 126 to 157. Swapping A and B guarantees a change that still decodes.
  damaged[damaged.size() - 10] =
      damaged[damaged.size() - 10] == 'A' ? 'B' : 'A';  // inside the checksum
  // Made without a checksum, so `parse` skips that comparison and the mismatch between seed and
  // public half must be what refuses it.
  std::string torn = make_keys().secret;
  // Digit 140 starts at bit 840, which is byte 105; the public half spans bytes 94 to 125.
  std::size_t half = torn.find('\n') + 1 + 140;  // a base64 digit of the key's public half
  torn[half] = torn[half] == 'A' ? 'B' : 'A';
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "not a minisign secret key"},
      {keys.public_key, "not a minisign secret key"},
      {make_keys(false, true).secret, "password-protected"},
      {damaged, "checksum"},
      {torn, "damaged"},
  };
  for (auto& c : cases) {
    auto s = UpdateSigner::parse(c.text);
    ASSERT_FALSE(s) << c.error;
    EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
  }
}

}  // namespace
}  // namespace account
