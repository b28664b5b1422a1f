// The machine's installation identifier (the Windows machine GUID on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mokrel::platform {

// The identifier's text as stored, untrimmed. On Windows it is the registry's MachineGuid
// (HKLM\SOFTWARE\Microsoft\Cryptography, 64-bit view); on Linux /etc/machine-id, else
// /var/lib/dbus/machine-id. The error is the system's text for the last failure.
Result<std::string> machine_guid();

// The same, reading the first candidate file that can be read.
Result<std::string> machine_guid_from(const std::vector<std::filesystem::path>& candidates);

}  // namespace mokrel::platform
