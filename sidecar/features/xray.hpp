// X-ray colouring: the colours in force (manual, or a followed HUD's) and the console commands
// that apply them. Commands are built only from colours of the form #rrggbb.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace tavrel {

// True for "#" and six hexadecimal digits.
bool is_hex_color(std::string_view text);

// The console commands that apply x-ray colours; empty when a colour is not "#rrggbb".
std::vector<std::string> xray_commands(bool enabled, std::string_view ct, std::string_view t,
                                       bool smokes);

// The colours in force for the x-ray settings record `x`: {fromHud, ctColor, tColor}. A
// followed HUD gives its `ct` and `t` colours (its colours.json defaults, overridden by the
// operator's _colors.json) when both are valid; otherwise the manual colours, fromHud "".
mokrel::Json xray_effective(const mokrel::Json& x, const std::filesystem::path& huds_root);

}  // namespace tavrel
