// The mirv script that HLAE's script engine runs inside the game: it keeps a WebSocket to
// the sidecar's /mirv endpoint, forwards kills, observer and statistics events, and runs
// console commands the sidecar sends.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace mokrel {

// The script template; `{{PORT}}` stands for the sidecar's port.
extern const char* const kMirvScriptTemplate;

std::string mirv_script_text(uint16_t port);

// Writes the script into the data folder's mirv folder; replies its full path.
Result<std::string> install_mirv_mjs(uint16_t ws_port);

}  // namespace mokrel
