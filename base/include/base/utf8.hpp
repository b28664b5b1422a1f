#pragma once

#include <string>
#include <string_view>

namespace mokrel {

// The bytes as UTF-8, with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Length of the well-formed sequence starting at `i`, or 0 when it is not one.
size_t utf8_sequence_length(std::string_view bytes, size_t i);

}  // namespace mokrel
