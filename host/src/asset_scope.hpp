// Maps asset://localhost/<percent-encoded path> to a file inside the scope root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace host {

// Decodes %XX escapes; refuses malformed escapes and NUL.
mokrel::Result<std::string> percent_decode(std::string_view s);

// Resolves the URL path (after "asset://localhost/") to a real file under `root`:
// decoded, symlinks resolved, and required to lie under the resolved root.
mokrel::Result<std::filesystem::path> resolve_in_scope(const std::filesystem::path& root,
                                                       std::string_view url_path);

}  // namespace host
