// Small helpers shared by the feature files: map identifiers and reading JSON files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tavrel::features_detail {

namespace fs = std::filesystem;
using Json = mokrel::Json;

// "de_dust2" -> "dust2": the short map identifier the screens use.
inline std::string short_map(const std::string& name) {
  auto us = name.find('_');
  if (us != std::string::npos && us <= 3) return name.substr(us + 1);
  return name;
}

inline bool valid_map_id(std::string_view map) {
  if (map.empty() || map.size() > 64) return false;
  return std::all_of(map.begin(), map.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

inline std::optional<Json> read_json_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = Json::parse(ss.str(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace tavrel::features_detail
