#pragma once
#include <nlohmann/json.hpp>

namespace mokrel {
// Replies and arguments keep the member order they were built or received in.
using Json = nlohmann::ordered_json;
}  // namespace mokrel
