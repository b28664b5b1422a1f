#pragma once

#include <string>
#include <string_view>

namespace mokrel {

// The bytes as UTF-8, with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace mokrel
