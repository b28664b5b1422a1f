/*
 * Looks for Steam, Counter-Strike 2 and HLAE by testing candidate paths in a fixed order and
 * taking the first that fits. Steam's folder comes from the registry view, its libraryfolders.vdf
 * adds further libraries, and the Counter-Strike 2 search walks that list. HLAE does not depend on
 * Steam: its candidates are built from drive roots and user folders. Failures come back as empty
 * results, which the to_json functions turn into objects with null fields.
 */
#include "steam/detect.hpp"

#include <filesystem>
#include <system_error>

#include "platform/folders.hpp"
#include "platform/path_utf8.hpp"
#include "text/text_file.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;

// An unset optional becomes JSON null, so the keys of an object stay the same whether or not
// something was found.
host::Json opt(const std::optional<std::string>& v) { return v ? host::Json(*v) : host::Json(); }

std::string join(std::string_view a, std::string_view b) { return paths::join(a, b); }

}  // namespace

void to_json(host::Json& j, const SteamInfo& v) {
  j = host::Json::object();
  j["installed"] = v.installed;
  j["path"] = opt(v.path);
  j["libraries"] = v.libraries;
}

void to_json(host::Json& j, const Cs2Info& v) {
  j = host::Json::object();
  j["installed"] = v.installed;
  j["install_dir"] = opt(v.install_dir);
  j["cfg_dir"] = opt(v.cfg_dir);
  j["exe_path"] = opt(v.exe_path);
}

void to_json(host::Json& j, const HlaeInfo& v) {
  j = host::Json::object();
  j["installed"] = v.installed;
  j["exe_path"] = opt(v.exe_path);
}

bool path_exists(const std::string& p) {
  if (p.empty()) return false;
  // With the error code overload a failing lookup, such as one without access rights, counts as
  // not found instead of throwing.
  std::error_code ec;
  return fs::exists(platform::path_from_utf8(p), ec);
}

std::string steam_path_from_registry(std::string text, paths::Style s) {
  // Posix text passes through untouched, because a backslash there is an ordinary character of a
  // name and not a separator.
  if (s == paths::Style::Windows)
    for (char& c : text)
      if (c == '/') c = '\\';
  return text;
}

std::optional<std::string> find_steam_root(const platform::RegistryView& reg) {
  struct Row {
    RegistryRoot root;
    const char* key;
    const char* value;
    bool slashes;
  };
  // Order is priority: the current user's row is tried before the machine rows. `slashes` marks
  // the row whose value goes through steam_path_from_registry.
  static const Row kRows[] = {
      {RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath", true},
      {RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath", false},
      {RegistryRoot::LocalMachine, "SOFTWARE\\Valve\\Steam", "InstallPath", false},
  };
  for (const auto& row : kRows) {
    auto v = reg.read_string(row.root, row.key, row.value);
    if (!v) continue;
    std::string p = row.slashes ? steam_path_from_registry(*v) : *v;
    // A value left over from a removed Steam must not end the search, so a path that is gone moves
    // on to the next row.
    if (path_exists(p)) return p;
  }
  return std::nullopt;
}

// Works line by line without following the braces, so a `"path"` line counts at whatever depth it
// stands.
std::vector<std::string> library_paths_in(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view raw : split_lines(text)) {
    std::string_view line = trim(raw);
    // The quotes are part of the six characters compared, and case matters: a line starting with
    // `"Path"` is skipped.
    if (line.size() < 6 || line.substr(0, 6) != "\"path\"") continue;
    std::string_view rest = line.substr(6);
    size_t q1 = rest.find('"');
    if (q1 == std::string_view::npos) continue;
    size_t q2 = rest.find('"', q1 + 1);
    if (q2 == std::string_view::npos) continue;
    std::string_view v = rest.substr(q1 + 1, q2 - q1 - 1);
    std::string folder;
    // The extra step drops the second backslash of a pair: `D:\\Lib` in the file gives `D:\Lib`,
    // and four in a row give two. A single backslash is kept.
    for (size_t i = 0; i < v.size(); ++i) {
      folder.push_back(v[i]);
      if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') ++i;
    }
    out.push_back(std::move(folder));
  }
  return out;
}

std::vector<std::string> read_library_folders(const std::string& steam) {
  // Steam's own folder goes in first, so the list is never empty and detect_cs2 searches that
  // folder before the other libraries.
  std::vector<std::string> list{steam};
  auto text = read_utf8_file(join(join(steam, "steamapps"), "libraryfolders.vdf"));
  if (!text) return list;
  for (auto& folder : library_paths_in(*text)) {
    if (!path_exists(folder)) continue;
    bool dup = false;
    // The file may list the Steam folder itself; comparing with everything accepted so far drops
    // it, and the first spelling stays.
    for (const auto& have : list) dup = dup || paths::same_path(have, folder);
    if (!dup) list.push_back(std::move(folder));
  }
  return list;
}

SteamInfo detect_steam(const platform::RegistryView& reg) {
  SteamInfo info;
  auto root = find_steam_root(reg);
  if (!root) return info;
  info.installed = true;
  info.path = *root;
  info.libraries = read_library_folders(*root);
  return info;
}

Cs2Info detect_cs2(const std::optional<std::string>& override_dir,
                   const platform::RegistryView& reg) {
  std::optional<std::string> dir;
  if (override_dir && !override_dir->empty()) {
    // A given folder that does not exist ends the detection without trying Steam, unlike
    // detect_hlae, which goes on to its search.
    if (!path_exists(*override_dir)) return {};
    dir = *override_dir;
  } else {
    auto root = find_steam_root(reg);
    if (!root) return {};
    for (const auto& lib : read_library_folders(*root)) {
      // Both names are tried in one library before the next, so "Counter-Strike 2" in the first
      // library beats "Counter-Strike Global Offensive" in the second.
      for (const char* name : {"Counter-Strike Global Offensive", "Counter-Strike 2"}) {
        std::string cand = join(join(join(lib, "steamapps"), "common"), name);
        if (path_exists(cand)) {
          dir = cand;
          break;
        }
      }
      // The inner break leaves just the loop over names; this one stops the walk over libraries.
      if (dir) break;
    }
    if (!dir) return {};
  }
  std::string cfg = join(join(join(*dir, "game"), "csgo"), "cfg");
  std::string exe = join(join(join(join(*dir, "game"), "bin"), "win64"), "cs2.exe");
  Cs2Info info;
  // The cfg folder decides `installed`, not the executable. A folder without it is still reported
  // as install_dir with `installed` false, and exe_path is set independently.
  info.installed = path_exists(cfg);
  info.install_dir = *dir;
  if (info.installed) info.cfg_dir = cfg;
  if (path_exists(exe)) info.exe_path = exe;
  return info;
}

HlaeFolders system_hlae_folders() {
  HlaeFolders f;
  for (const auto& r : platform::drive_roots()) f.drive_roots.push_back(r.string());
  if (auto p = platform::user_profile()) f.profile = p->string();
  if (auto p = platform::local_app_data()) f.local_app_data = p->string();
  if (auto p = platform::roaming_app_data()) f.roaming_app_data = p->string();
  return f;
}

std::vector<std::string> hlae_candidates(const HlaeFolders& f, paths::Style s) {
  auto j = [s](std::string_view a, std::string_view b) { return paths::join(a, b, s); };
  std::vector<std::string> folders;
  for (const auto& root : f.drive_roots) folders.push_back(j(root, "HLAE"));
  // front() needs a non-empty list, and the first root alone stands for the drive with the program
  // folders.
  if (!f.drive_roots.empty()) {
    const std::string& c = f.drive_roots.front();
    folders.push_back(j(j(c, "Program Files"), "HLAE"));
    folders.push_back(j(j(c, "Program Files (x86)"), "HLAE"));
    folders.push_back(j(j(c, "Tools"), "HLAE"));
  }
  if (f.profile) {
    folders.push_back(j(*f.profile, "HLAE"));
    folders.push_back(j(j(*f.profile, "Downloads"), "HLAE"));
    folders.push_back(j(j(*f.profile, "Desktop"), "HLAE"));
  }
  if (f.local_app_data) folders.push_back(j(*f.local_app_data, "HLAE"));
  if (f.roaming_app_data) folders.push_back(j(*f.roaming_app_data, "HLAE"));
  std::vector<std::string> out;
  for (const auto& d : folders) {
    // Both paths of a folder stay together, so folder order outranks nesting. Three drives and all
    // three user folders make 11 folders and 22 candidates.
    out.push_back(j(d, "HLAE.exe"));
    out.push_back(j(j(d, "hlae"), "HLAE.exe"));
  }
  return out;
}

bool is_hlae_exe(const std::string& p) {
  auto name = paths::file_name(p);
  // The name is checked before the disk, so a path with another file name is turned down without a
  // lookup.
  if (!name || !is_valid_utf8(*name) || !paths::iequals_ascii(*name, "HLAE.exe")) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(p), ec);
}

HlaeInfo detect_hlae(const std::optional<std::string>& override_path, const HlaeFolders& f) {
  // An override that fails the test is not an error: control falls through to the normal
  // candidates.
  if (override_path && !override_path->empty() && is_hlae_exe(*override_path))
    return {true, *override_path};
  for (const auto& cand : hlae_candidates(f))
    if (is_hlae_exe(cand)) return {true, cand};
  return {};
}

}  // namespace mokrel
