/*
 * Builds, writes and inspects the files that tie the game to this program: the GSI settings, a
 * loader that starts the mirv script, the observer commands and the user's own commands. The
 * loader executes the observer cfg, which executes the user cfg last. One template feeds both the
 * observer cfg and the list of items given to callers, so the two cannot drift apart. Installers
 * check the cfg folder first and hand failures back as results. installation_status reads the
 * written files again and compares their port, and for GSI the token, with the expected values.
 */
#include "game/cfg_files.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "game/file_write.hpp"
#include "platform/file_read.hpp"
#include "platform/path_utf8.hpp"
#include "services/data_dir.hpp"
#include "steam/detect.hpp"
#include "text/path_text.hpp"
#include "text/text_file.hpp"

#ifndef MOKREL_GSI_TOKEN
#error "MOKREL_GSI_TOKEN must be set by the build"
#endif

namespace mokrel {
namespace {

namespace fs = std::filesystem;

host::Json opt(const std::optional<std::string>& v) { return v ? host::Json(*v) : host::Json(); }

// Longer input is returned uncut and without a gap, so callers must choose a width greater than
// their longest key.
std::string pad_to(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The name without every trailing ".cfg".
std::string exec_name(std::string_view file) {
  while (file.size() >= 4 && file.substr(file.size() - 4) == ".cfg") file.remove_suffix(4);
  return std::string(file);
}

// The cfg folder is not created here: a missing one is reported as an error instead of being made
// in the wrong place.
Status require_dir(const std::string& cfg_dir) {
  if (!path_exists(cfg_dir)) return err(fmt::format("cfg dir does not exist: {}", cfg_dir));
  return {};
}

// Sets rest just past the single space after the word, or to the size when there is none, so
// s.substr(rest) is valid either way. For "spectator Spectator" it returns the first word and sets
// rest to 10.
std::string_view first_word_end(std::string_view s, size_t& rest) {
  size_t i = 0;
  while (i < s.size() && !is_ascii_space(s[i])) ++i;
  rest = i < s.size() ? i + 1 : i;
  return s.substr(0, i);
}

}  // namespace

const char* gsi_token() { return MOKREL_GSI_TOKEN; }

// A line "// @key Title" opens a group: key becomes the group of the commands below it and Title
// is what remains in the written file. Other lines hold a command, a space and its value. Both
// readers rely on this form.
const char* const kObserveCfgTemplate =
    "// @hud Hide the game's default HUD (the mokrel HUD replaces it)\n"
    "cl_draw_only_deathnotices 1\n"
    "cl_drawhud_force_deathnotices -1\n"
    "\n"
    "// @spectator Spectator\n"
    "cl_drawhud_force_teamid_overhead 1\n"
    "cl_teamid_overhead_mode 3\n"
    "spec_autodirector false\n"
    "spec_usenumberkeys_nobinds 0\n"
    "cl_obs_interp_enable 0\n"
    "cl_spec_show_bindings 0\n"
    "cl_spec_stats 0\n"
    "\n"
    "// @visual Visual cleanup\n"
    "r_show_build_info false\n"
    "cl_trueview_show_status 0\n"
    "cl_hud_telemetry_frametime_show 0\n"
    "cl_hud_telemetry_ping_show 0\n"
    "cl_hud_telemetry_net_misdelivery_show 0\n"
    "cl_chatfilters 0\n"
    "cl_sanitize_muted_players false\n"
    "cl_spec_use_tournament_content_standards 1\n"
    "cl_teammate_colors_show 0\n"
    "\n"
    "// @render Render\n"
    "r_csgo_postprocess_enable true\n"
    "fps_max 80\n";

// Each key is written even when its value is absent; missing paths and ports become null, so a
// reader can tell them from a key that was left out.
void to_json(host::Json& j, const InstallationStatus& v) {
  j = host::Json::object();
  j["gsi_cfg_installed"] = v.gsi_cfg_installed;
  j["gsi_cfg_path"] = opt(v.gsi_cfg_path);
  j["gsi_cfg_port"] = v.gsi_cfg_port ? host::Json(*v.gsi_cfg_port) : host::Json();
  j["gsi_cfg_current"] = v.gsi_cfg_current;
  j["mjs_installed"] = v.mjs_installed;
  j["mjs_path"] = opt(v.mjs_path);
  j["mjs_port"] = v.mjs_port ? host::Json(*v.mjs_port) : host::Json();
  j["mjs_current"] = v.mjs_current;
  j["script_cfg_installed"] = v.script_cfg_installed;
  j["script_cfg_path"] = opt(v.script_cfg_path);
}

void to_json(host::Json& j, const ObserveCfgItem& v) {
  j = host::Json::object();
  j["group"] = v.group;
  j["cmd"] = v.cmd;
  j["value"] = v.value;
}

std::string gsi_cfg_text(uint16_t port, std::string_view token) {
  auto setting = [](std::string_view key, std::string_view value) {
    // The width of 14 counts the leading space and both quotes: "heartbeat" takes 12 and leaves
    // two spaces. A key of 11 characters or more would touch its value.
    return pad_to(fmt::format(" \"{}\"", key), 14) + fmt::format("\"{}\"\n", value);
  };
  std::string out = "\"mokrel GSI\"\n{\n";
  out += setting("uri", fmt::format("http://127.0.0.1:{}/gsi", port));
  out += setting("timeout", "5.0");
  out += setting("heartbeat", "0.01");
  out += setting("buffer", "0.0");
  out += setting("throttle", "0.0");
  out += " \"auth\"\n {\n";
  out += fmt::format("   \"token\"    \"{}\"\n", token);
  out += " }\n \"data\"\n {\n";
  // The longest key, allplayers_match_stats, takes 27 of the 28 columns with its indent and
  // quotes, so a longer one needs a wider column.
  for (const char* key :
       {"provider", "map", "map_round_wins", "round", "player_id", "player_state", "player_weapons",
        "player_match_stats", "allplayers_id", "allplayers_state", "allplayers_match_stats",
        "allplayers_weapons", "allplayers_position", "player_position", "bomb", "phase_countdowns",
        "allgrenades", "team_1", "team_2"})
    out += pad_to(fmt::format("   \"{}\"", key), 28) + "\"1\"\n";
  out += " }\n}\n";
  return out;
}

Result<std::string> loader_cfg_text(const std::string& script_path) {
  // Backslashes become slashes, so C:\data\x.mjs is written as C:/data/x.mjs; the error below
  // still shows the path as it was given.
  std::string p = script_path;
  for (char& c : p)
    if (c == '\\') c = '/';
  // The game reads the path between quotes to the end of the line: a quote or a line
  // break in it would end the value early and run the rest as commands.
  if (p.find_first_of("\"\r\n") != std::string::npos)
    return err(fmt::format("mirv script path cannot be quoted in a cfg: {}", script_path));
  return fmt::format("mirv_script_load \"{}\"\nexec {}\n", p, exec_name(kObserveCfgName));
}

std::string observe_cfg_text() {
  std::string out;
  for (std::string_view line : split_lines(kObserveCfgTemplate)) {
    std::string_view t = trim(line);
    // Drops the group key and keeps the title: "// @render Render" becomes "// Render". Other
    // lines are copied unchanged.
    if (t.size() > 3 && t.substr(0, 4) == "// @") {
      size_t rest = 0;
      std::string_view after = t.substr(4);
      first_word_end(after, rest);
      out += "// ";
      out += after.substr(rest);
      out += '\n';
    } else {
      out += line;
      out += '\n';
    }
  }
  out += "\n// Your own commands (runs last, so they win)\n";
  out += "exec " + exec_name(kUserCfgName) + "\n";
  return out;
}

std::string normalize_user_cfg(std::string_view content) {
  std::string out;
  out.reserve(content.size() + 1);
  for (size_t i = 0; i < content.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays. "a\r\nb" becomes "a\nb\n", and
    // empty content stays empty, without a line end.
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    out.push_back(content[i]);
  }
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

std::string strip_user_cfg_header(std::string_view text) {
  // Text that does not begin with this 18-character header is returned untouched, so a user's own
  // opening comments survive. With the header, blank and comment lines are dropped up to the first
  // command; comments after it are kept.
  if (text.substr(0, 18) != "// mokrel_user.cfg") return std::string(text);
  auto lines = split_lines(text);
  size_t first = 0;
  while (first < lines.size()) {
    std::string_view t = trim(lines[first]);
    if (t.empty() || t.substr(0, 2) == "//")
      ++first;
    else
      break;
  }
  std::string out;
  for (size_t i = first; i < lines.size(); ++i) {
    out += lines[i];
    out += '\n';
  }
  return out;
}

std::vector<ObserveCfgItem> observe_cfg_items() {
  std::vector<ObserveCfgItem> out;
  std::string group;
  for (std::string_view line : split_lines(kObserveCfgTemplate)) {
    std::string_view t = trim(line);
    if (t.size() > 3 && t.substr(0, 4) == "// @") {
      std::string_view after = t.substr(4);
      size_t rest = 0;
      group = std::string(first_word_end(after, rest));
      continue;
    }
    // Must come after the group check, because group lines start with "//" too and would be
    // skipped here without setting the group.
    if (t.empty() || t.substr(0, 2) == "//") continue;
    size_t rest = 0;
    std::string_view cmd = first_word_end(t, rest);
    // A command without a value gets an empty one, since rest is then the end of the line.
    out.push_back({group, std::string(cmd), std::string(trim(t.substr(rest)))});
  }
  return out;
}

// Returns the path of the script file, not of its folder, and creates the data and mirv folders on
// the way. The script itself is not written here and may not exist.
Result<std::string> mirv_dir() {
  auto data = data_dir();
  if (!data) return std::move(data).take_error();
  std::error_code ec;
  fs::create_directories(*data, ec);
  if (ec)
    return err(fmt::format("create_dir_all {}: {}", platform::path_to_utf8(*data), ec.message()));
  fs::path mirv = *data / "mirv";
  fs::create_directories(mirv, ec);
  if (ec) return err(fmt::format("create mirv dir: {}", ec.message()));
  return platform::path_to_utf8(mirv / kMirvScriptName);
}

Result<std::string> install_gsi_cfg(const std::string& cfg_dir, uint16_t port) {
  if (auto s = require_dir(cfg_dir); !s) return std::move(s).take_error();
  std::string path = paths::join(cfg_dir, kGsiCfgName);
  if (auto s = write_file_in_place(path, gsi_cfg_text(port, gsi_token())); !s)
    return std::move(s).take_error();
  return path;
}

Result<std::string> install_script_cfg(const std::string& cfg_dir) {
  if (auto s = require_dir(cfg_dir); !s) return std::move(s).take_error();
  auto script = mirv_dir();
  if (!script) return std::move(script).take_error();
  // Built before the first write, so a script path that cannot be quoted leaves the cfg folder as
  // it was. A later write failure can leave the loader in place without the other files.
  auto loader = loader_cfg_text(*script);
  if (!loader) return std::move(loader).take_error();
  std::string loader_path = paths::join(cfg_dir, kLoaderCfgName);
  if (auto s = write_file_in_place(loader_path, *loader); !s) return std::move(s).take_error();
  if (auto s = write_file_in_place(paths::join(cfg_dir, kObserveCfgName), observe_cfg_text()); !s)
    return std::move(s).take_error();
  std::string user = paths::join(cfg_dir, kUserCfgName);
  // An existing user file is left alone, so installing again keeps the user's commands. The empty
  // one gives the exec at the end of the observer cfg a file to find.
  if (!path_exists(user))
    if (auto s = write_file_in_place(user, ""); !s) return std::move(s).take_error();
  return loader_path;
}

Result<std::string> read_user_cfg(const std::string& cfg_dir) {
  if (cfg_dir.empty()) return err(kEmptyCfgDir);
  std::string path = paths::join(cfg_dir, kUserCfgName);
  // No file yet means no commands, so the caller gets empty text and not an error.
  if (!path_exists(path)) return std::string();
  auto bytes = platform::read_file_from(platform::path_from_utf8(path), 0);
  if (!bytes) return std::move(bytes).take_error();
  if (!is_valid_utf8(*bytes)) return err("stream did not contain valid UTF-8");
  return strip_user_cfg_header(*bytes);
}

Status write_user_cfg(const std::string& cfg_dir, const std::string& content) {
  if (auto s = require_dir(cfg_dir); !s) return s;
  // Line ends are normalized first, so text pasted with CRLF is stored with LF and a final line
  // end.
  return write_file_replacing(paths::join(cfg_dir, kUserCfgName), normalize_user_cfg(content));
}

std::optional<uint16_t> port_in(std::string_view text, std::string_view scheme) {
  std::string key = std::string(scheme) + "127.0.0.1:";
  size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  uint32_t port = 0;
  size_t i = at + key.size(), digits = 0;
  // Six digits are read, one more than a port can have, so 123456 is rejected as too large and not
  // taken for 12345; the sum also stays far within 32 bits. Only the first address with this
  // scheme is looked at.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6; ++i, ++digits)
    port = port * 10 + static_cast<uint32_t>(text[i] - '0');
  if (digits == 0 || port == 0 || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

std::optional<std::string> gsi_cfg_token(std::string_view text) {
  size_t at = text.find("\"token\"");
  if (at == std::string_view::npos) return std::nullopt;
  // Skips the 7 characters of the quoted key, so the next quote opens the value. A line break
  // inside the value means the closing quote belongs to something else, and no token is returned.
  size_t open = text.find('"', at + 7);
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos ||
      text.substr(open + 1, close - open - 1).find('\n') != std::string_view::npos)
    return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

namespace {
// The file's text, empty when it cannot be read.
std::string text_of(const std::string& path) {
  // An unreadable file gives the same empty text as an empty one, so no port or token is found in
  // it and it fails a check against a given port.
  auto bytes = platform::read_file_from(platform::path_from_utf8(path), 0);
  return bytes ? std::move(*bytes) : std::string();
}
}  // namespace

Result<InstallationStatus> installation_status(const std::optional<std::string>& cfg_dir,
                                               std::optional<uint16_t> port) {
  // No folder is allowed and leaves the cfg fields unset; an empty string is an error, as in
  // read_user_cfg.
  if (cfg_dir && cfg_dir->empty()) return err(kEmptyCfgDir);
  InstallationStatus st;
  if (cfg_dir) {
    st.gsi_cfg_path = paths::join(*cfg_dir, kGsiCfgName);
    st.script_cfg_path = paths::join(*cfg_dir, kLoaderCfgName);
    st.gsi_cfg_installed = path_exists(*st.gsi_cfg_path);
    st.script_cfg_installed = path_exists(*st.script_cfg_path);
  }
  if (st.gsi_cfg_installed) {
    std::string text = text_of(*st.gsi_cfg_path);
    st.gsi_cfg_port = port_in(text, "http://");
    // Without an expected port, being installed is enough. With one, the token must match too, so
    // a file holding another token counts as outdated even on the right port.
    st.gsi_cfg_current =
        !port || (st.gsi_cfg_port == port && gsi_cfg_token(text) == std::string(gsi_token()));
  }
  // A failure here does not fail the call: the script fields keep their defaults and the cfg
  // results are still returned.
  if (auto script = mirv_dir()) {
    st.mjs_path = *script;
    st.mjs_installed = path_exists(*script);
  }
  if (st.mjs_installed) {
    st.mjs_port = port_in(text_of(*st.mjs_path), "ws://");
    // Only the port is compared for the script, so a matching port says nothing about the rest of
    // its text.
    st.mjs_current = !port || st.mjs_port == port;
  }
  return st;
}

}  // namespace mokrel
