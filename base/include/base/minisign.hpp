// minisign signatures (Ed25519): "Ed" signs the file itself, "ED" its BLAKE2b-512 digest. A
// signature file also carries a trusted comment, covered by a second (global) signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mokrel {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// The text of a public-key file ("untrusted comment: ..." then the key line), or the key line
// alone.
mokrel::Result<MinisignKey> parse_minisign_key(std::string_view text);
// The build setting's form: the base64 text of the whole public-key file.
mokrel::Result<MinisignKey> parse_minisign_key_setting(std::string_view base64_of_file);
// The text of a .minisig file (four lines).
mokrel::Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Empty error when `sig` is a valid signature of `message` by `key`, trusted comment included.
mokrel::Status minisign_verify(const MinisignKey& key, const MinisignSignature& sig,
                               std::string_view message);
// Parses the signature file text, then verifies.
mokrel::Status minisign_verify(const MinisignKey& key, std::string_view signature_file,
                               std::string_view message);

// Decodes standard base64 (line breaks and surrounding blanks ignored).
mokrel::Result<std::string> base64_decode(std::string_view text);

}  // namespace mokrel
