/*
 * Turns the text of an unencrypted minisign secret key into a signer and produces detached
 * signature files with it. `load` reads a file and hands its text to `parse`, which checks the
 * layout, the optional checksum and the key pair itself before it returns a signer. `sign` then
 * needs only the key id and secret copied there, and changes no state. Failures in loading come
 * back as error texts, and base64 goes through one shared helper.
 */
#include "update_signer.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace account {

namespace {

std::string to_base64(const unsigned char* data, std::size_t n) {
  // The length macro counts the terminating NUL, so 3 bytes give a buffer of 5 for 4 digits; the
  // resize below cuts it off.
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

std::string base64(std::string_view bytes) {
  // libsodium may be initialised repeatedly: later calls return 1, and only a negative result is a
  // failure, answered with an empty string.
  if (sodium_init() < 0) return {};
  return to_base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

mokrel::Result<UpdateSigner> UpdateSigner::load(const std::filesystem::path& secret_key_file) {
  std::ifstream in(secret_key_file, std::ios::binary);
  if (!in) return mokrel::err("cannot read " + secret_key_file.string());
  std::stringstream ss;
  ss << in.rdbuf();
  auto signer = parse(ss.str());
  if (!signer) return mokrel::err(secret_key_file.string() + ": " + signer.error());
  return signer;
}

mokrel::Result<UpdateSigner> UpdateSigner::parse(std::string_view text) {
  if (sodium_init() < 0) return mokrel::err("libsodium did not start");
  // Line 1: untrusted comment; line 2: base64 of
  // "Ed" kdf(2) checksum-alg(2) salt(32) ops(8) mem(8) key id(8) secret key(64) checksum(32).
  auto nl = text.find('\n');
  if (nl == std::string_view::npos) return mokrel::err("not a minisign secret key");
  std::string_view line = text.substr(nl + 1);
  // Without a second newline, `find` gives npos and the whole remainder is the key line.
  line = line.substr(0, line.find('\n'));
  // The decoder is given no characters to ignore, so a CR from a CRLF file would make it refuse
  // the key.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  unsigned char raw[158];
  std::size_t len = 0;
  if (sodium_base642bin(raw, sizeof raw, line.data(), line.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != sizeof raw || std::memcmp(raw, "Ed", 2) != 0)
    return mokrel::err("not a minisign secret key");
  if (raw[2] != 0 || raw[3] != 0)
    return mokrel::err("the secret key is password-protected (make it with -W)");
  UpdateSigner s;
  std::memcpy(s.key_id_.data(), raw + 54, 8);
  std::memcpy(s.secret_.data(), raw + 62, 64);
  // An unencrypted key leaves its checksum field empty; when one is there it covers the
  // algorithm, the key id and the key.
  static const unsigned char kNoChecksum[32] = {};
  if (std::memcmp(raw + 126, kNoChecksum, 32) != 0) {
    unsigned char check[32];
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, sizeof check);
    crypto_generichash_update(&st, raw, 2);
    // Starts at the key id (54) and runs through the secret key to byte 125; bytes 2 to 53 stay
    // outside the checksum.
    crypto_generichash_update(&st, raw + 54, 8 + 64);
    crypto_generichash_final(&st, check, sizeof check);
    if (std::memcmp(check, raw + 126, 32) != 0)
      return mokrel::err("the secret key's checksum does not match");
  }
  // The key's second half is its public key, which its first half (the seed) must give.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, raw + 62);
  bool consistent = std::memcmp(pk, raw + 62 + 32, sizeof pk) == 0;
  sodium_memzero(sk, sizeof sk);
  if (!consistent) return mokrel::err("the secret key is damaged");
  sodium_memzero(raw, sizeof raw);
  return s;
}

std::string UpdateSigner::sign(std::string_view message, std::string_view trusted_comment) const {
  // The 64-byte digest is what gets signed, not the message; "ED" below tells a verifier so, where
  // "Ed" would mean the message itself.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size(), nullptr, 0);
  unsigned char sig_block[2 + 8 + crypto_sign_BYTES];
  std::memcpy(sig_block, "ED", 2);
  std::memcpy(sig_block + 2, key_id_.data(), 8);
  crypto_sign_detached(sig_block + 10, nullptr, digest, sizeof digest, secret_.data());
  // The second signature covers the first one plus the trusted comment, so neither can be swapped
  // or edited alone.
  std::string global_msg(reinterpret_cast<const char*>(sig_block + 10), crypto_sign_BYTES);
  global_msg.append(trusted_comment);
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                       global_msg.size(), secret_.data());
  std::string out = "untrusted comment: signature from the account stand-in's development key\n";
  out += to_base64(sig_block, sizeof sig_block) + "\n";
  out += "trusted comment: " + std::string(trusted_comment) + "\n";
  out += to_base64(global, sizeof global) + "\n";
  return out;
}

}  // namespace account
