#pragma once
#include <nlohmann/json.hpp>

namespace host {
// Replies and arguments keep the member order they were built or received in.
using Json = nlohmann::ordered_json;
}  // namespace host
