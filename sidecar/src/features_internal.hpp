// Small helpers shared by the feature endpoint files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "features.hpp"

namespace tavrel::features_detail {

namespace fs = std::filesystem;

inline FeatureReply reply(int status, Json body) {
  FeatureReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

inline FeatureReply error_reply(int status, const std::string& text) {
  return reply(status, Json{{"error", text}});
}

inline FeatureReply method_not_allowed() { return error_reply(405, "method not allowed"); }

// Parsing here doesn't throw: malformed text comes back as a discarded value, so test
// is_discarded() before using the result.
inline Json parse_body(std::string_view body) {
  return Json::parse(body.begin(), body.end(), nullptr, false);
}

// "de_dust2" -> "dust2": the short map identifier the screens use.
inline std::string short_map(const std::string& name) {
  // Only an underscore at index 3 or lower ends a prefix: "de_dust2" has it at 2 and becomes
  // "dust2", while "dust_2" has it at 4 and stays whole.
  auto us = name.find('_');
  if (us != std::string::npos && us <= 3) return name.substr(us + 1);
  return name;
}

// Accepts 1 to 64 characters. Dots, slashes and capitals fail, so an accepted id can't hold a path
// separator or "..".
inline bool valid_map_id(std::string_view map) {
  if (map.empty() || map.size() > 64) return false;
  return std::all_of(map.begin(), map.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// A file that can't be opened and one with malformed JSON both give nullopt. Valid JSON of any
// kind passes, so check for an object yourself.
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
