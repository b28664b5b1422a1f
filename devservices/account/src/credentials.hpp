// Password hashing (Argon2id through libsodium) and random tokens, kept only as hashes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace account {

// Cost of one password hash; tests lower it.
struct PasswordCost {
  unsigned long long ops;
  std::size_t mem_bytes;
};
PasswordCost interactive_password_cost();
PasswordCost minimal_password_cost();

// An encoded "$argon2id$..." text with its own salt and cost.
mokrel::Result<std::string> hash_password(std::string_view password, PasswordCost cost);
bool password_matches(const std::string& encoded_hash, std::string_view password);

// 32 random bytes as URL-safe base64 without padding.
std::string random_token();
// `bytes` random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);
// The hex SHA-256 of a token: what the store keeps.
std::string token_hash(std::string_view token);

}  // namespace account
