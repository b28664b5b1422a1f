/*
 * Collects facts about the launch surroundings into one log line. Small parsers take versions and
 * launch options out of file texts, and other helpers turn process and path lists into
 * comma-joined names. `env_report` finds the files, calls these helpers and fills a fixed format.
 * A value that cannot be found is nullopt until `env_report` writes "?", while an empty list reads
 * "none".
 */
#include "diag/env_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "steam/detect.hpp"
#include "text/path_text.hpp"
#include "text/text_file.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

// Whole names are compared, ignoring ASCII case, and the report uses the spelling given here.
const char* const kInjectors[] = {"RTSS.exe",   "MSIAfterburner.exe", "Overwolf.exe",
                                  "FACEIT.exe", "FACEITService.exe",  "ESEAClient.exe",
                                  "vgc.exe",    "Discord.exe",        "NVIDIA Overlay.exe",
                                  "obs64.exe",  "Medal.exe",          "SteelSeriesGG.exe",
                                  "GameBar.exe"};

const char* const kProxyDlls[] = {"dxgi.dll",    "d3d11.dll",   "d3d12.dll", "d3d9.dll",
                                  "dinput8.dll", "version.dll", "winmm.dll", "opengl32.dll"};

// The game content folder: three parents up from cs2.exe, then csgo.
std::optional<std::string> game_content_dir(const std::string& cs2_exe) {
  // For x/game/bin/win64/cs2.exe the three steps give win64, bin and game, so the result is
  // x/game/csgo. A path with too few parents ends the loop early and gives none.
  std::optional<std::string> p = cs2_exe;
  for (int i = 0; i < 3 && p; ++i) p = paths::parent(*p);
  if (!p) return std::nullopt;
  return paths::join(*p, "csgo");
}

}  // namespace

std::string join_or_none(const std::vector<std::string>& items) {
  if (items.empty()) return "none";
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += items[i];
  }
  return out;
}

std::optional<std::string> hlae_version_in(std::string_view changelog) {
  size_t open = changelog.find("<version>");
  if (open == std::string_view::npos) return std::nullopt;
  // 9 is the length of <version>. Searching for the end tag from here ignores a stray one that
  // comes earlier.
  size_t start = open + 9;
  size_t close = changelog.find("</version>", start);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(trim(changelog.substr(start, close - start)));
}

std::optional<std::string> patch_version_in(std::string_view steam_inf) {
  for (std::string_view line : split_lines(steam_inf)) {
    // 13 is the length of "PatchVersion="; the comparison is case-sensitive and the key must start
    // the line.
    if (line.size() >= 13 && line.substr(0, 13) == "PatchVersion=")
      return std::string(trim(line.substr(13)));
  }
  return std::nullopt;
}

std::optional<std::string> launch_options_in(std::string_view text) {
  const std::string_view key = "\"730\"";
  const std::string_view opt_key = "\"LaunchOptions\"";
  size_t from = 0;
  for (;;) {
    size_t at = text.find(key, from);
    if (at == std::string_view::npos) return std::nullopt;
    // A rejected match only moves the search on by one character, so in "730" "730" { the first, a
    // plain value, is skipped and the second is still found.
    from = at + 1;
    size_t i = at + key.size();
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    if (i >= text.size() || text[i] != '{') continue;
    // The block runs to the brace that brings the depth back to zero.
    size_t open = i;
    int depth = 0;
    size_t end = std::string_view::npos;
    // For { "a" { } } the depth goes 1, 2, 1, 0, so the inner brace does not end the block.
    for (size_t k = open; k < text.size(); ++k) {
      if (text[k] == '{')
        ++depth;
      else if (text[k] == '}' && --depth == 0) {
        end = k;
        break;
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    // Limiting the search to this block keeps the options of a later app from being taken for
    // these.
    std::string_view block = text.substr(open, end - open);
    size_t k = block.find(opt_key);
    if (k == std::string_view::npos) continue;
    size_t q1 = block.find('"', k + opt_key.size());
    if (q1 == std::string_view::npos) return std::nullopt;
    size_t q2 = q1 + 1;
    for (;; ++q2) {
      q2 = block.find('"', q2);
      if (q2 == std::string_view::npos) return std::nullopt;
      // A quote after a backslash belongs to the value. For an empty value `q2 - 1` is the opening
      // quote, so the index stays within the block.
      if (block[q2 - 1] != '\\') break;
    }
    std::string_view raw = block.substr(q1 + 1, q2 - q1 - 1);
    std::string value;
    for (size_t c = 0; c < raw.size(); ++c) {
      // Only an escaped quote is unescaped; any other backslash is copied as it stands.
      if (raw[c] == '\\' && c + 1 < raw.size() && raw[c + 1] == '"') {
        value.push_back('"');
        ++c;
      } else {
        value.push_back(raw[c]);
      }
    }
    return value;
  }
}

std::optional<std::string> steam_launch_options(const platform::RegistryView& reg) {
  auto steam = find_steam_root(reg);
  if (!steam) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(paths::join(*steam, "userdata"), ec);
  if (ec) return std::nullopt;
  // Every user's file with its write time, in listing order; what cannot be examined is
  // passed over.
  struct Candidate {
    fs::file_time_type written;
    size_t listed;
    std::string file;
  };
  std::vector<Candidate> found;
  // An error while stepping ends the listing but keeps the candidates found so far.
  for (auto end = fs::directory_iterator(); !ec && it != end; it.increment(ec)) {
    std::string file = paths::join(paths::join(it->path().string(), "config"), "localconfig.vdf");
    std::error_code e2;
    auto t = fs::last_write_time(file, e2);
    if (!e2) found.push_back({t, found.size(), std::move(file)});
  }
  // The most recently written file counts, the later listing entry winning a tie; one that
  // cannot be read gives way to the next rather than ending the search.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    // Comparing `listed` as well gives equal write times a fixed order, since std::sort does not
    // keep the original one.
    return a.written != b.written ? a.written > b.written : a.listed > b.listed;
  });
  // The first readable file decides, even if it has no options for the game; older files are then
  // not asked.
  for (const auto& c : found)
    if (auto text = read_utf8_file(c.file)) return launch_options_in(*text);
  return std::nullopt;
}

std::string injectors_running(const std::vector<platform::ProcessEntry>& processes) {
  std::vector<std::string> found;
  for (const char* name : kInjectors)
    for (const auto& p : processes)
      if (paths::iequals_ascii(p.name, name)) {
        // One entry per name is enough, however many processes share it, hence the break.
        found.emplace_back(name);
        break;
      }
  // The order is by byte value, so capitals come first and obs64.exe follows SteelSeriesGG.exe.
  std::sort(found.begin(), found.end());
  return join_or_none(found);
}

std::string proxy_dlls_beside(const std::string& cs2_exe) {
  std::vector<std::string> found;
  if (auto dir = paths::parent(cs2_exe)) {
    // The result keeps the order of the table and is not sorted.
    for (const char* name : kProxyDlls)
      if (path_exists(paths::join(*dir, name))) found.emplace_back(name);
  }
  return join_or_none(found);
}

std::string extra_hook_names(const std::vector<std::string>& dlls) {
  std::vector<std::string> names;
  for (const auto& d : dlls)
    if (auto n = paths::file_name(d)) names.push_back(*n);
  return join_or_none(names);
}

std::set<uint32_t> game_pids(const std::vector<platform::ProcessEntry>& processes) {
  // The set drops repeated pids and lists them in ascending order, which keeps the report line
  // stable.
  std::set<uint32_t> out;
  for (const auto& p : processes)
    if (paths::iequals_ascii(p.name, "cs2.exe")) out.insert(p.pid);
  return out;
}

std::string already_running(const std::set<uint32_t>& pids) {
  if (pids.empty()) return "no";
  std::string list;
  for (uint32_t pid : pids) list += (list.empty() ? "" : ", ") + std::to_string(pid);
  // Doubled braces print as literal ones: pids 4242 and 5120 give yes(pid {4242, 5120}).
  return fmt::format("yes(pid {{{}}})", list);
}

std::string env_report(const LaunchArgs& args, const std::vector<platform::ProcessEntry>& processes,
                       const platform::RegistryView& reg) {
  // The placeholder stays unless the folder, the file and the tag are all found. An empty tag
  // counts as found and leaves the value blank.
  std::string hlae = "?";
  if (auto dir = paths::parent(args.hlae_path))
    if (auto text = read_utf8_file(paths::join(*dir, "changelog.xml")))
      if (auto v = hlae_version_in(*text)) hlae = *v;
  std::string cs2 = "?";
  if (auto content = game_content_dir(args.cs2_exe))
    if (auto text = read_utf8_file(paths::join(*content, "steam.inf")))
      if (auto v = patch_version_in(*text)) cs2 = *v;
  std::string options = steam_launch_options(reg).value_or("?");
  return fmt::format(
      "env hlae={} cs2={} launchOptions=\"{}\" injectors={} proxyDlls={} extraHookDlls={} "
      "cs2AlreadyRunning={}",
      hlae, cs2, options, injectors_running(processes), proxy_dlls_beside(args.cs2_exe),
      extra_hook_names(args.extra_hook_dlls), already_running(game_pids(processes)));
}

}  // namespace mokrel
