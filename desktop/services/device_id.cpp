#include "services/device_id.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "platform/machine_id.hpp"

namespace mokrel {
namespace {

// Fixed for good: the account service knows machines by the digest it gives.
constexpr char kPrefix[] = "mokrel-device:";
static_assert(sizeof(kPrefix) - 1 == 14);

// Length of the Unicode white-space character at the start of `s`, or 0.
size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq; };
  if (is("\xC2\x85") || is("\xC2\xA0")) return 2;
  if (is("\xE1\x9A\x80") || is("\xE2\x80\xA8") || is("\xE2\x80\xA9") || is("\xE2\x80\xAF") ||
      is("\xE2\x81\x9F") || is("\xE3\x80\x80"))
    return 3;
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A)
    return 3;  // U+2000..U+200A
  return 0;
}

// Length of the white-space character that ends `s`, or 0.
size_t space_before_end(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (space_at(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string_view trim(std::string_view s) {
  while (size_t n = space_at(s)) s.remove_prefix(n);
  while (size_t n = space_before_end(s)) s.remove_suffix(n);
  return s;
}

}  // namespace

std::string device_id_for(std::string_view machine_guid) {
  std::string_view guid = trim(machine_guid);
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(kPrefix), 14);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(guid.data()), guid.size());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  std::string out;
  for (unsigned char b : digest) out += fmt::format("{:02x}", b);
  return out;
}

Result<std::string> device_id() {
  auto guid = platform::machine_guid();
  if (!guid) return err(fmt::format("MachineGuid read failed: {}", guid.error()));
  return device_id_for(*guid);
}

}  // namespace mokrel
