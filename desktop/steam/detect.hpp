// Finding Steam, its library folders, Counter-Strike 2 and HLAE. Nothing is cached: each
// call reads the registry view and the file system anew, and no step reports an error
// (what cannot be read only narrows the result).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/json.hpp"
#include "platform/registry_view.hpp"
#include "text/path_text.hpp"

namespace mokrel {

struct SteamInfo {
  bool installed = false;
  std::optional<std::string> path;
  std::vector<std::string> libraries;
};

struct Cs2Info {
  bool installed = false;
  std::optional<std::string> install_dir;
  std::optional<std::string> cfg_dir;
  std::optional<std::string> exe_path;
};

struct HlaeInfo {
  bool installed = false;
  std::optional<std::string> exe_path;
};

void to_json(host::Json& j, const SteamInfo& v);
void to_json(host::Json& j, const Cs2Info& v);
void to_json(host::Json& j, const HlaeInfo& v);

// True when the path names an entry of any kind.
bool path_exists(const std::string& p);

// The registry's SteamPath as a folder: with Windows style every `/` becomes `\`.
std::string steam_path_from_registry(std::string text, paths::Style s = paths::kNative);

// The Steam folder from the registry (SteamPath of the current user, then the two
// InstallPath rows of the machine); the first that exists wins.
std::optional<std::string> find_steam_root(const platform::RegistryView& reg);

// The `"path"` entries of a libraryfolders.vdf text, unescaped, in file order.
std::vector<std::string> library_paths_in(std::string_view text);

// The Steam folder, then every existing library folder of its libraryfolders.vdf that is
// not already listed (compared as paths).
std::vector<std::string> read_library_folders(const std::string& steam);

SteamInfo detect_steam(const platform::RegistryView& reg);
Cs2Info detect_cs2(const std::optional<std::string>& override_dir,
                   const platform::RegistryView& reg);

// The folders searched for HLAE. `drive_roots` stands for the drive letters C:, D:, E:
// (the first one also holds the program folders).
struct HlaeFolders {
  std::vector<std::string> drive_roots;
  std::optional<std::string> profile;
  std::optional<std::string> local_app_data;
  std::optional<std::string> roaming_app_data;
};
HlaeFolders system_hlae_folders();

// Every candidate HLAE.exe path, in search order.
std::vector<std::string> hlae_candidates(const HlaeFolders& f, paths::Style s = paths::kNative);

// An existing regular file whose final component is HLAE.exe in any ASCII letter case.
bool is_hlae_exe(const std::string& p);

HlaeInfo detect_hlae(const std::optional<std::string>& override_path, const HlaeFolders& f);

}  // namespace mokrel
