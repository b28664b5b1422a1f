/*
 * Turns passwords into Argon2id strings and checks them, and makes random tokens together with the
 * digest used to look them up later. The functions that hash, compare or draw bytes first go
 * through one shared libsodium start. The password functions give up when that start failed, while
 * the token functions do not look at its result.
 */
#include "credentials.hpp"

#include <sodium.h>

#include <array>

namespace account {

namespace {
// The function-local static runs sodium_init() once, even when several threads arrive together,
// and a failure is remembered rather than retried. The test is >= 0 because libsodium returns 1
// when it was already started.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}
}  // namespace

PasswordCost interactive_password_cost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost minimal_password_cost() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

mokrel::Result<std::string> hash_password(std::string_view password, PasswordCost cost) {
  if (!sodium_ready()) return mokrel::err("libsodium did not start");
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), cost.ops, cost.mem_bytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return mokrel::err("password hashing ran out of memory");
  return std::string(out.data());
}

bool password_matches(const std::string& encoded_hash, std::string_view password) {
  // An account without a password, such as one made by Google sign-in, has an empty hash and must
  // match nothing.
  if (!sodium_ready() || encoded_hash.empty()) return false;
  return crypto_pwhash_str_verify(encoded_hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_token() {
  sodium_ready();
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 32 bytes become 43 characters plus the terminating NUL, so 44 in all.
  std::array<char, sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)> out{};
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return std::string(out.data());
}

std::string random_hex(std::size_t n) {
  sodium_ready();
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), n);
  // sodium_bin2hex also writes a NUL, hence the extra byte that pop_back() drops: n = 4 needs 9
  // and returns 8.
  std::string hex(n * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()), n);
  hex.pop_back();
  return hex;
}

std::string token_hash(std::string_view token) {
  sodium_ready();
  std::array<unsigned char, crypto_hash_sha256_BYTES> h{};
  crypto_hash_sha256(h.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), h.data(), h.size());
  return std::string(hex.data());
}

}  // namespace account
