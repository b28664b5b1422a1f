// An installed HUD's own files: the package's panel, colours and keybinds, the operator's
// configuration, colour and keybind overrides, uploaded media, and the folder itself.
#pragma once

#include "platform/atomic_file.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"

namespace mokrel {

inline constexpr uint64_t kMaxMediaBytes = 20971520;  // 20 MiB

// The text the program writes for a JSON value in a HUD folder: members sorted by name
// (byte order), two-space indentation, no final newline.
std::string hud_json_text(const host::Json& value);

// HUD files are replaced as a whole (old or new content, never torn).
using platform::write_file_atomic;

// The panel file (mokrel-panel.json, else panel.json): a JSON array of the fields the config
// editor shows, an empty one when there is none; any other value is refused (json.not_a_list).
Result<host::Json> read_hud_panel(std::string_view slug);
// The same for the HUD folder `dir` (a package being installed).
Result<host::Json> read_hud_panel_in(const std::filesystem::path& dir);
Result<host::Json> read_hud_colors(std::string_view slug);
Result<host::Json> read_hud_config(std::string_view slug);
// The keybinds file (mokrel-keybinds.json, else keybinds.json): a JSON array of the actions the
// keybinds editor shows, an empty one when there is none; any other value is refused
// (json.not_a_list).
Result<host::Json> read_hud_keybinds(std::string_view slug);
// The same for the HUD folder `dir` (a package being installed).
Result<host::Json> read_hud_keybinds_in(const std::filesystem::path& dir);
Result<host::Json> read_hud_color_overrides(std::string_view slug);
Result<host::Json> read_hud_keybind_overrides(std::string_view slug);

Status write_hud_config(std::string_view slug, const host::Json& config);
Status write_hud_color_overrides(std::string_view slug, const host::Json& overrides);
Status write_hud_keybind_overrides(std::string_view slug, const host::Json& overrides);

// Stores the bytes as _media/<uuid>.<ext> and gives the URL path /hud/<slug>/_media/<file>. An
// image's <ext> is its content's kind whatever `ext` says; other media keep `ext`. Error: "Not
// an image file" when `ext` names an image kind the bytes are not.
Result<std::string> upload_hud_media(std::string_view slug, const std::vector<uint8_t>& bytes,
                                     std::string_view ext);
// The extension an upload is stored with: leading dots dropped, lower-cased, else "bin".
std::string media_extension(std::string_view ext);
Status delete_hud_media(std::string_view slug, std::string_view url_or_filename);

// Shows the folder in the file manager (xdg-open here), without waiting for it.
Status open_hud_folder(std::string_view slug);
Status delete_hud_files(std::string_view slug);

// The first of the names that exists in `dir`, else none.
std::optional<std::filesystem::path> first_existing(const std::filesystem::path& dir,
                                                    std::initializer_list<const char*> names);

// Reads a file whole; invalid UTF-8 is an error ("stream did not contain valid UTF-8").
Result<std::string> read_text_file(const std::filesystem::path& file);

}  // namespace mokrel
