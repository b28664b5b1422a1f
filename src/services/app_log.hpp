// The app log: logs/app.log in the data folder, rotated to app.log.old past 1 MiB.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace mokrel {

// Appends one line (cut to 2000 characters) and a LF, rotating first when the file is too big.
Status append_app_log(std::string_view line);

// The native writer: "YYYY-MM-DDTHH:MM:SSZ [tag] message". Never fails the caller.
void app_log_line(std::string_view tag, std::string_view message);

}  // namespace mokrel
