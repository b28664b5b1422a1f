// Test helper: a fresh minisign key pair in the two file formats. `minisign -G -W` leaves
// the secret key's checksum empty; `with_checksum` fills it, `encrypted` marks the key as
// password-protected.
#pragma once

#include <sodium.h>

#include <cstring>
#include <string>

#include "update_signer.hpp"

namespace account::testing {

struct KeyFiles {
  std::string secret, public_key;
};

inline KeyFiles make_keys(bool with_checksum = false, bool encrypted = false) {
  if (sodium_init() < 0) return {};
  unsigned char pk[32], sk[64], id[8];
  crypto_sign_keypair(pk, sk);
  randombytes_buf(id, sizeof id);
  unsigned char raw[158] = {};
  std::memcpy(raw, "Ed", 2);
  if (encrypted) std::memcpy(raw + 2, "Sc", 2);
  std::memcpy(raw + 4, "B2", 2);
  std::memcpy(raw + 54, id, 8);
  std::memcpy(raw + 62, sk, 64);
  if (with_checksum) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 32);
    crypto_generichash_update(&st, raw, 2);
    crypto_generichash_update(&st, raw + 54, 72);
    crypto_generichash_final(&st, raw + 126, 32);
  }
  unsigned char pub[42];
  std::memcpy(pub, "Ed", 2);
  std::memcpy(pub + 2, id, 8);
  std::memcpy(pub + 10, pk, 32);
  auto b64 = [](const unsigned char* d, std::size_t n) {
    return base64(std::string_view(reinterpret_cast<const char*>(d), n));
  };
  return {"untrusted comment: minisign secret key\n" + b64(raw, sizeof raw) + "\n",
          "untrusted comment: minisign public key\n" + b64(pub, sizeof pub) + "\n"};
}

}  // namespace account::testing
