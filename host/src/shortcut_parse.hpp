#pragma once

#include <string>

#include "base/result.hpp"

namespace host {

struct Accelerator {
  bool alt = false, shift = false, ctrl = false, super = false;
  std::string key;  // X keysym name: "r", "F5", "space", "Return"...

  bool operator==(const Accelerator&) const = default;
};

// "Alt+Shift+R" → {alt, shift, key "r"}. Modifier names are case-insensitive.
mokrel::Result<Accelerator> parse_accelerator(const std::string& text);

}  // namespace host
