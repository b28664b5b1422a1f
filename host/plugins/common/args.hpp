// Reading the arguments of a plugin operation. Errors name the argument.
#pragma once

#include <optional>
#include <string>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host::plugins {

// A required text argument.
inline mokrel::Result<std::string> text_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key))
    return mokrel::err(std::string("missing argument ") + key);
  const Json& v = args[key];
  if (!v.is_string()) return mokrel::err(std::string("argument ") + key + " must be a text");
  return v.get<std::string>();
}

// An optional text argument (absent or null gives nothing).
inline mokrel::Result<std::optional<std::string>> opt_text_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || args[key].is_null())
    return std::optional<std::string>{};
  if (!args[key].is_string())
    return mokrel::err(std::string("argument ") + key + " must be a text");
  return std::optional<std::string>(args[key].get<std::string>());
}

// An optional flag argument.
inline bool flag_arg(const Json& args, const char* key, bool fallback = false) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_boolean()) return fallback;
  return args[key].get<bool>();
}

// The member `key`, or null.
inline const Json& member(const Json& args, const char* key) {
  static const Json kNull;
  if (!args.is_object()) return kNull;
  auto it = args.find(key);
  return it == args.end() ? kNull : *it;
}

}  // namespace host::plugins
