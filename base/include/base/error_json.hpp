// An error as the page receives it: {"error": text, "code": code, "values": {name: value}},
// code and values only when the error has a code. Native command replies and the sidecar's
// error replies both send this form.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"

namespace mokrel {

inline Json error_json(const Error& e) {
  Json j{{"error", e.text}};
  if (e.code.empty()) return j;
  j["code"] = e.code;
  Json values = Json::object();
  for (const auto& [name, value] : e.values) values[name] = value;
  j["values"] = std::move(values);
  return j;
}

}  // namespace mokrel
