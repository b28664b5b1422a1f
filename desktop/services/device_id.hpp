// The device identifier the account service uses to tell the operator's machines apart:
// SHA-256 of a fixed prefix and the machine's installation identifier, as 64 hex digits.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mokrel {

// Error: "MachineGuid read failed: {system text}".
Result<std::string> device_id();

// The identifier for a given machine identifier text (white space around it is ignored).
std::string device_id_for(std::string_view machine_guid);

}  // namespace mokrel
