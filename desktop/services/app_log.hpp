// The app log: logs/app.log in the data folder, rotated to app.log.old past 1 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mokrel {

// Appends one line (cut to 2000 characters) and a LF, rotating first when the file is too big.
Status append_app_log(std::string_view line);

// The native writer: "YYYY-MM-DDTHH:MM:SSZ [tag] message". Never fails the caller.
void app_log_line(std::string_view tag, std::string_view message);

// The pieces, exposed for tests and for callers that format lines themselves.

// The first `max_chars` Unicode characters of a UTF-8 text (bytes of a malformed sequence
// count one character per lead byte).
std::string_view cut_to_chars(std::string_view text, size_t max_chars);

// UTC time of `seconds` since 1970 as YYYY-MM-DDTHH:MM:SSZ (negative counts as 0).
std::string log_time_text(int64_t seconds);

// "{time} [{tag}] {message}" for the given moment.
std::string format_log_line(int64_t seconds, std::string_view tag, std::string_view message);

// The append step against an explicit logs folder (rotation, open, write, close).
Status append_line_in(const std::filesystem::path& logs, std::string_view line);

inline constexpr uint64_t kLogRotateAt = 1048577;  // bytes: rotate when app.log is this big
inline constexpr size_t kLogLineChars = 2000;

}  // namespace mokrel
