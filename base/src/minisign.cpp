/*
 * Turns minisign key and signature text into fixed-size byte arrays and checks a message against
 * them with libsodium. Both parsers split the text into lines, decode the base64 ones and test the
 * decoded length before copying fields out by offset. Verification then compares key ids, checks
 * the signature over the message or its digest, and last the global signature over the trusted
 * comment. Each failure returns at once with its own text and no error code.
 */
#include "base/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace mokrel {
namespace {

// The views point into `text`, which must outlive them. Trailing blank lines are dropped, so a
// final newline does not upset the callers' line counts; blank lines further up still count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The static runs sodium_init once, even with several threads calling, and keeps its outcome. A
// result of 1 means already initialised, hence `>= 0`.
bool init_sodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

mokrel::Result<std::string> base64_decode(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') clean.push_back(c);
  // Room for every full group of four characters plus a partial one: a 56-character key line gets
  // 45 bytes and decodes to 42, and `len` then trims the rest.
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(),
                        clean.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return mokrel::err("not valid base64");
  out.resize(len);
  return out;
}

mokrel::Result<MinisignKey> parse_minisign_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.empty()) return mokrel::err("public key: empty");
  if (lines.size() > 2 || (lines.size() == 2 && lines[0].rfind("untrusted comment:", 0) != 0))
    return mokrel::err("public key: not a minisign public key");
  // The last line is the key in both accepted forms, with or without the comment line above it.
  auto raw = base64_decode(lines.back());
  if (!raw) return mokrel::err("public key: " + raw.error());
  // 42 bytes are the 2-byte algorithm tag, the 8-byte key id and the 32-byte public key, which
  // fixes the copy offsets 2 and 10 below.
  if (raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return mokrel::err("public key: not a minisign Ed25519 key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

mokrel::Result<MinisignKey> parse_minisign_key_setting(std::string_view base64_of_file) {
  auto file = base64_decode(base64_of_file);
  if (!file) return mokrel::err("public key setting: " + file.error());
  return parse_minisign_key(*file);
}

mokrel::Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  static constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
      lines[2].rfind(kTrusted, 0) != 0)
    return mokrel::err("signature: not a minisign signature");
  auto sig = base64_decode(lines[1]);
  if (!sig) return mokrel::err("signature: " + sig.error());
  // 2 bytes of tag, 8 of key id and 64 of signature.
  if (sig->size() != 74) return mokrel::err("signature: wrong length");
  MinisignSignature out;
  if (sig->compare(0, 2, "ED") == 0)
    out.prehashed = true;
  else if (sig->compare(0, 2, "Ed") != 0)
    return mokrel::err("signature: unknown algorithm");
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // Kept without its prefix, because the global signature covers only the text after it.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global) return mokrel::err("signature: " + global.error());
  if (global->size() != 64) return mokrel::err("signature: wrong length");
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

mokrel::Status minisign_verify(const MinisignKey& key, const MinisignSignature& sig,
                               std::string_view message) {
  if (!init_sodium()) return mokrel::err("signature check unavailable");
  // Ids only tell which key was used; the proof is the check against the public key below.
  if (sig.key_id != key.key_id) return mokrel::err("signature was made with another key");
  const auto* msg = reinterpret_cast<const unsigned char*>(message.data());
  int rc;
  if (sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_state st;
    // No key and a 64-byte output give the plain BLAKE2b-512 digest that "ED" signatures sign.
    crypto_generichash_init(&st, nullptr, 0, sizeof digest);
    crypto_generichash_update(&st, msg, message.size());
    crypto_generichash_final(&st, digest, sizeof digest);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest,
                                     key.public_key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), msg, message.size(),
                                     key.public_key.data());
  }
  if (rc != 0) return mokrel::err("signature does not match the file");
  // The signed bytes are the 64 raw signature bytes followed directly by the comment, without tag
  // or key id. This ties the comment to this one signature.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.public_key.data()) != 0)
    return mokrel::err("signature's trusted comment was altered");
  return {};
}

mokrel::Status minisign_verify(const MinisignKey& key, std::string_view signature_file,
                               std::string_view message) {
  auto sig = parse_minisign_signature(signature_file);
  if (!sig) return std::move(sig).take_error();
  return minisign_verify(key, *sig, message);
}

}  // namespace mokrel
