#pragma once
#include "base/json.hpp"

namespace host {
// The host's replies, events and arguments are the shared JSON type.
using mokrel::Json;
}  // namespace host
