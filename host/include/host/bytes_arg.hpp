// A fast path for `bytes` arguments sent as JSON arrays: the array is decoded straight from
// the message text, so a large upload never becomes a JSON value per number. The rest of
// the message is handed back with the array replaced, small enough to parse as usual.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mokrel {

struct ByteArrayExtract {
  // The message text with the array replaced: by [] when every element was a byte (the bytes
  // are then in `bytes`, for the dispatcher's byte-argument map); otherwise by an array of
  // just the first offending element, so the normal argument decoding reports it in the same
  // words and at the same step as it would have for the whole array.
  std::string rest;
  std::optional<std::vector<uint8_t>> bytes;
};

// Finds the member at `path` (names of nested object members from the top, e.g.
// {"args", "bytes"}; the last occurrence counts, as with the JSON reader) and, when its value
// is an array, decodes it. None when the member is absent, is not an array, or the text is
// not well-formed around it: the caller then parses the message as it is.
std::optional<ByteArrayExtract> extract_byte_array(std::string_view json_text,
                                                   std::span<const std::string_view> path);
inline std::optional<ByteArrayExtract> extract_byte_array(
    std::string_view json_text, std::initializer_list<std::string_view> path) {
  return extract_byte_array(json_text,
                            std::span<const std::string_view>(path.begin(), path.size()));
}
inline std::optional<ByteArrayExtract> extract_byte_array(std::string_view json_text,
                                                          std::string_view key) {
  return extract_byte_array(json_text, {key});
}

}  // namespace mokrel
