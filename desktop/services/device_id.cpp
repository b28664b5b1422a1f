/*
 * Turns the machine's identifier text into a fixed-length hex digest: device_id reads the text
 * from the platform, and device_id_for trims and hashes it, so the hashing can be checked with
 * known input.
 */
#include "services/device_id.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "platform/machine_id.hpp"
#include "text/text_file.hpp"

namespace mokrel {
namespace {

// Fixed for good: the account service knows machines by the digest it gives.
constexpr char kPrefix[] = "mokrel-device:";
static_assert(sizeof(kPrefix) - 1 == 14);

}  // namespace

std::string device_id_for(std::string_view machine_guid) {
  std::string_view guid = trim(machine_guid);
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  // The count 14 leaves out the literal's terminating zero; the static_assert above stops the
  // build if the prefix changes length.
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
