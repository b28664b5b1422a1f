/*
 * Folds a failed read, a missing file and malformed JSON into one empty result.
 */
#include "platform/stored_file.hpp"

namespace mokrel::platform {

std::optional<Json> read_stored_json(const std::filesystem::path& p, uint64_t cap) {
  auto read = read_stored_file(p, cap);
  if (!read || read->missing) return std::nullopt;
  // The false makes malformed text come back as a discarded value instead of an exception.
  auto j = Json::parse(read->bytes, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace mokrel::platform
