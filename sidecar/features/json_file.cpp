/*
 * Loads one capped file and parses it without exceptions, so unreadable, absent and malformed
 * files all come back as nullopt.
 */
#include "features/json_file.hpp"

#include "platform/stored_file.hpp"

namespace tavrel {

std::optional<mokrel::Json> read_json_file(const std::filesystem::path& p) {
  auto read = mokrel::platform::read_stored_file(p, kJsonFileCap);
  if (!read || read->missing) return std::nullopt;
  auto j = mokrel::Json::parse(read->bytes, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace tavrel
