// Test helpers for minisign: a key pair made in the test (the secret half never leaves memory)
// that signs as the minisign tool does, and the base64 its key and signature files carry.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <string_view>

namespace mokrel::testing {

inline std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A development key pair.
struct DevKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string id;  // 8 bytes
  explicit DevKey(char tag) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    id = std::string(8, tag);
  }
  std::string public_key_file() const {
    return "untrusted comment: minisign public key\n" +
           b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
  }
  std::string sign(std::string_view msg, bool prehash,
                   const std::string& trusted = "timestamp:1 file:pkg") const {
    std::string signed_part(msg);
    if (prehash) {
      unsigned char h[64];
      crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(msg.data()),
                         msg.size(), nullptr, 0);
      signed_part.assign(reinterpret_cast<char*>(h), sizeof h);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()),
                         signed_part.size(), sk);
    std::string sig_s(reinterpret_cast<char*>(sig), 64);
    std::string global_msg = sig_s + trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                         global_msg.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" +
           b64((prehash ? "ED" : "Ed") + id + sig_s) + "\ntrusted comment: " + trusted + "\n" +
           b64(std::string(reinterpret_cast<char*>(global), 64)) + "\n";
  }
};

// The signature with its trusted comment changed, its global signature left as it was.
inline std::string edit_trusted_comment(std::string sig) {
  auto pos = sig.find("trusted comment: ");
  pos = sig.find("trusted comment: ", pos + 1);
  sig.insert(pos + 17, "x");
  return sig;
}

}  // namespace mokrel::testing
