// The game's cfg files: the game-state integration cfg, the mirv loader, the observe cfg
// built from its template, and the operator's own user cfg. No writer here creates the
// cfg folder; each checks first that it exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"

namespace mokrel {

inline constexpr const char* kGsiCfgName = "gamestate_integration_mokrel.cfg";
inline constexpr const char* kLoaderCfgName = "mokrel_mirv.cfg";
inline constexpr const char* kObserveCfgName = "mokrel_observe.cfg";
inline constexpr const char* kUserCfgName = "mokrel_user.cfg";
inline constexpr const char* kMirvScriptName = "mokrel-mirv.mjs";

// The auth token the game sends with every post (a build setting).
const char* gsi_token();

// Which files are there, and whether the two that name the sidecar's port (and the token)
// still say what a new install would write.
struct InstallationStatus {
  bool gsi_cfg_installed = false;
  std::optional<std::string> gsi_cfg_path;
  std::optional<uint16_t> gsi_cfg_port;  // the port the installed cfg posts to, when readable
  bool gsi_cfg_current = false;          // installed, posting to the port with our token
  bool mjs_installed = false;
  std::optional<std::string> mjs_path;
  std::optional<uint16_t> mjs_port;  // the port the installed script connects to
  bool mjs_current = false;
  bool script_cfg_installed = false;
  std::optional<std::string> script_cfg_path;
};
void to_json(host::Json& j, const InstallationStatus& v);

struct ObserveCfgItem {
  std::string group;
  std::string cmd;
  std::string value;
};
void to_json(host::Json& j, const ObserveCfgItem& v);

// The built-in observe settings, four sections headed "// @<group> <label>".
extern const char* const kObserveCfgTemplate;

// File contents.
std::string gsi_cfg_text(uint16_t port, std::string_view token);
Result<std::string> loader_cfg_text(const std::string& script_path);
std::string observe_cfg_text();
std::string normalize_user_cfg(std::string_view content);
std::string strip_user_cfg_header(std::string_view text);
std::vector<ObserveCfgItem> observe_cfg_items();

// `<data folder>/mirv/mokrel-mirv.mjs`, creating the folders.
Result<std::string> mirv_dir();

// The commands.
Result<std::string> install_gsi_cfg(const std::string& cfg_dir, uint16_t port);
Result<std::string> install_script_cfg(const std::string& cfg_dir);
// An empty cfg folder text would name files in the working folder: the readers refuse it.
inline constexpr const char* kEmptyCfgDir = "cfg dir is an empty path";
Result<std::string> read_user_cfg(const std::string& cfg_dir);
Status write_user_cfg(const std::string& cfg_dir, const std::string& content);
// `port`: the configured game-state port the files are compared with; without one an
// installed file counts as current.
Result<InstallationStatus> installation_status(const std::optional<std::string>& cfg_dir,
                                               std::optional<uint16_t> port = std::nullopt);
// What an installed file names: the port after "<scheme>127.0.0.1:", and the GSI cfg's token.
std::optional<uint16_t> port_in(std::string_view text, std::string_view scheme);
std::optional<std::string> gsi_cfg_token(std::string_view text);

}  // namespace mokrel
