// Paths travel through our code as UTF-8 text. On Windows the standard library reads a narrow
// string in the ANSI code page, so every conversion between the text and a filesystem path
// goes through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mokrel::platform {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace mokrel::platform
