#include "update_signer.hpp"

#include <gtest/gtest.h>

#include "plugins/updater/minisign.hpp"
#include "test_keys.hpp"

namespace account {
namespace {

using testing::KeyFiles;
using testing::make_keys;

TEST(UpdateSigner, SignaturesVerifyWithTheUpdaterAgainstThePublicKey) {
  KeyFiles keys = make_keys();
  auto signer = UpdateSigner::parse(keys.secret);
  ASSERT_TRUE(signer) << signer.error();
  auto pub = host::plugins::parse_minisign_key(keys.public_key);
  ASSERT_TRUE(pub) << pub.error();

  std::string package(100000, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 31);
  std::string sig = signer->sign(package, "timestamp:1700000000\tfile:package");
  EXPECT_TRUE(host::plugins::minisign_verify(*pub, sig, package)) << sig;
  auto parsed = host::plugins::parse_minisign_signature(sig);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->prehashed);
  EXPECT_FALSE(host::plugins::minisign_verify(*pub, sig, package + "x"));
  // Carried as the base64 of the signature file.
  EXPECT_EQ(host::plugins::base64_decode(base64(sig)).value(), sig);
}

TEST(UpdateSigner, RefusesKeysItCannotUse) {
  KeyFiles keys = make_keys();
  std::string damaged = keys.secret;
  damaged[damaged.size() - 10] = damaged[damaged.size() - 10] == 'A' ? 'B' : 'A';  // inside the checksum
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "not a minisign secret key"},
      {keys.public_key, "not a minisign secret key"},
      {make_keys(true).secret, "password-protected"},
      {damaged, "checksum"},
  };
  for (auto& c : cases) {
    auto s = UpdateSigner::parse(c.text);
    ASSERT_FALSE(s) << c.error;
    EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
  }
}

}  // namespace
}  // namespace account
