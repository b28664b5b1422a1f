/*
 * Works out which pair of x-ray colours counts and turns a pair into console commands.
 * xray_effective starts from the settings record's own colours and replaces them only when a HUD's
 * stored files yield two valid ones. It returns the manual pair unchecked, so xray_commands tests
 * its input again with is_hex_color before building anything.
 */
#include "features/xray.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "game/hud_files.hpp"
#include "platform/stored_file.hpp"

namespace tavrel {

using Json = mokrel::Json;
using mokrel::platform::kStateFileCap;
using mokrel::platform::read_stored_json;

bool is_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> xray_commands(bool enabled, std::string_view ct, std::string_view t,
                                       bool smokes) {
  if (!is_hex_color(ct) || !is_hex_color(t)) return {};
  auto rgb = [](std::string_view hex) {
    // Part i starts after the '#', two digits each: #1a2b3c gives "26 43 60".
    auto part = [&](int i) {
      return std::to_string(
          std::strtol(std::string(hex.substr(1 + 2 * i, 2)).c_str(), nullptr, 16));
    };
    return part(0) + " " + part(1) + " " + part(2);
  };
  return {
      std::string("xray_enable ") + (enabled ? "1" : "0"),
      "xray_color_ct " + rgb(ct),
      "xray_color_t " + rgb(t),
      std::string("xray_smokes ") + (smokes ? "1" : "0"),
  };
}

Json xray_effective(const Json& x, const std::filesystem::path& huds_root) {
  // x is const, so [] cannot add a missing key: the record must already hold ctColor, tColor and
  // followHud.
  Json eff = {{"fromHud", ""}, {"ctColor", x["ctColor"]}, {"tColor", x["tColor"]}};
  if (!x["followHud"].is_string() || huds_root.empty()) return eff;
  std::string slug = x["followHud"].get<std::string>();
  if (!valid_slug(slug)) return eff;
  auto colors = read_stored_json(huds_root / slug / "colors.json", kStateFileCap);
  // Here [] adds a null for a missing "colors", which then fails is_array.
  if (!colors || !colors->is_object() || !(*colors)["colors"].is_array()) return eff;
  std::string ct, t;
  for (const auto& c : (*colors)["colors"]) {
    if (!c.is_object()) continue;
    Json key = c.value("key", Json()), def = c.value("default", Json());
    if (!key.is_string() || !def.is_string() || !is_hex_color(def.get<std::string>())) continue;
    if (key == "ct") ct = def.get<std::string>();
    if (key == "t") t = def.get<std::string>();
  }
  // Both defaults are needed before overrides are read, so an override cannot stand in for a
  // missing default.
  if (ct.empty() || t.empty()) return eff;
  if (auto over = read_stored_json(huds_root / slug / "_colors.json", kStateFileCap);
      over && over->is_object()) {
    // Each override is judged alone; an invalid one leaves that side's default.
    if ((*over)["ct"].is_string() && is_hex_color((*over)["ct"].get<std::string>()))
      ct = (*over)["ct"];
    if ((*over)["t"].is_string() && is_hex_color((*over)["t"].get<std::string>())) t = (*over)["t"];
  }
  return {{"fromHud", slug}, {"ctColor", ct}, {"tColor", t}};
}

}  // namespace tavrel
