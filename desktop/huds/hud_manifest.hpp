// The records of a HUD package: its manifest, its keybind entries and the installed-HUD reply.
#pragma once

#include "base/utf8.hpp"  // is_valid_utf8

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"

namespace mokrel {

struct Manifest {
  std::string name;
  std::string slug;
  std::string version;
  std::string author;
  std::string description;
  std::string primary_color = "#c026d3";
  std::string entry = "index.html";
  std::vector<std::string> tags;
};

struct KeybindEntry {
  std::string action;
  std::string bind;
};

struct InstalledHud {
  std::string slug;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::string primary_color;
  std::string entry;
  std::vector<std::string> tags;
  uint64_t size = 0;
  std::string install_dir;
};

void to_json(host::Json& j, const InstalledHud& h);

// Strict parse of manifest.json: UTF-8 JSON object, no byte-order mark, no repeated key,
// required `name` and `slug`, every present key of its own type (null is never "absent").
// The error is the reader's text (the caller adds "invalid manifest.json: ").
Result<Manifest> parse_manifest(std::string_view text);

// A keybinds file: a JSON array of {action, bind} objects; one bad entry refuses the array.
Result<std::vector<KeybindEntry>> parse_keybind_entries(std::string_view text);

// Parses one JSON value from a file's text, refusing a byte-order mark and invalid UTF-8.
Result<host::Json> parse_json_text(std::string_view text);

// The text without white space (Unicode White_Space) at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace mokrel
