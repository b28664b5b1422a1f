// Paths held as text, with the rules of the two path styles the program meets: Windows
// paths (either slash separates, drive letters, `\` when joining) and POSIX paths. The
// program itself builds paths in the native style; the Windows rules are kept as pure
// functions so they can be checked on any machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mokrel::paths {

enum class Style { Windows, Posix };

#ifdef _WIN32
inline constexpr Style kNative = Style::Windows;
#else
inline constexpr Style kNative = Style::Posix;
#endif

// The separator used when joining: `\` or `/`.
char separator(Style s);
bool is_separator(char c, Style s);

// `left`, the separator and `part`; the separator is not doubled when `left` already ends
// with one. An empty `left` gives `part` unchanged.
std::string join(std::string_view left, std::string_view part, Style s = kNative);

// The path without its final component, or none for a root, a bare drive or an empty
// text. A relative single component has the empty text as its parent.
std::optional<std::string> parent(std::string_view p, Style s = kNative);

// The final component; trailing separators and `.` components do not count. None for a
// root, a drive, or a path that ends in `..`.
std::optional<std::string> file_name(std::string_view p, Style s = kNative);

// Equal as paths: components compared one by one (repeated separators and `.` ignored);
// with Windows style a drive letter matches in either case, all else exactly.
bool same_path(std::string_view a, std::string_view b, Style s = kNative);

// ASCII letter case ignored, everything else compared exactly.
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace mokrel::paths
