// The checks the service applies to what callers send: e-mail addresses, handles, passwords,
// the loopback address a browser sign-in ends at, and the names in content paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/html.hpp"

namespace account {

inline constexpr std::size_t kMinPassword = 8;
inline constexpr std::size_t kMaxPassword = 1024;

std::string trim(std::string_view s);
// Trimmed and lower-cased (ASCII).
std::string normalise_email(std::string_view email);
// One '@' with text on both sides, a dot in the domain, no blanks or controls, at most 254 bytes.
bool valid_email(std::string_view email);
// 3 to 24 ASCII letters, digits and underscores.
bool valid_handle(std::string_view handle);
// The part of the address before the first '@', lower-cased, every other character than
// a-z, 0-9 and '_' made '_', cut to 24; padded with '_' to 3.
std::string handle_from_email(std::string_view email);
// An http address on the loopback interface with a port and a path, no user part, no
// fragment: where a browser sign-in may be sent back to.
bool valid_loopback_url(std::string_view url);
// 1 to 64 characters of [a-z0-9_-]: map names of packs, update targets.
bool valid_name(std::string_view name);
// 1 to 64 characters of [0-9A-Za-z.+-], the first a letter or digit.
bool valid_version(std::string_view version);
using mokrel::html_escape;

}  // namespace account
