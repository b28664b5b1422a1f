/*
 * Decodes a launch record, builds the command lines for HLAE and the game, and starts HLAE. The
 * launch checks its files first, then logs an environment report and takes a snapshot of the state
 * before the start, and only then spawns the process. Two detached threads follow it from there,
 * one waiting for HLAE's exit and one watching for the game. The system parts that tests may want
 * to replace, such as spawning, the clock and the DLL check, come in through LaunchDeps.
 */
#include "game/launch.hpp"

#include <atomic>
#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "base/error_codes.hpp"
#include "diag/env_report.hpp"
#include "diag/watcher.hpp"
#include "platform/file_read.hpp"
#include "platform/folders.hpp"
#include "platform/path_utf8.hpp"
#include "steam/detect.hpp"
#include "text/path_text.hpp"
#include "steam/steam_registry.hpp"

namespace mokrel {
namespace {

using Json = host::Json;

// Describes the value that was found, for the error text. Strings go through dump, so they appear
// quoted and escaped: x is shown as string "x".
std::string unexpected(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", j.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", j.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", j.get<uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", j.dump());
    case Json::value_t::string:
      return fmt::format("string {}", j.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid_type(const Json& j, std::string_view expected) {
  return err(fmt::format("invalid type: {}, expected {}", unexpected(j), expected));
}

// Accepts both of the JSON library's integer kinds: parsed text gives unsigned values for numbers
// from zero up, while a record built in C++ from an int literal holds a signed one. The unsigned
// test must come first, because is_number_integer is also true for unsigned values and reading a
// huge one as int64_t would change it. A float such as 1.0 is refused as a wrong type.
Result<uint64_t> read_unsigned(const Json& j, uint64_t max, std::string_view name) {
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v > max) return err(fmt::format("invalid value: integer `{}`, expected {}", v, name));
    return v;
  }
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if (v < 0 || static_cast<uint64_t>(v) > max)
      return err(fmt::format("invalid value: integer `{}`, expected {}", v, name));
    return static_cast<uint64_t>(v);
  }
  return invalid_type(j, name);
}

// Reads member number `i` (declaration order) from `v` into `a`.
Status read_member(size_t i, const Json& v, LaunchArgs& a) {
  auto text = [&](std::string& out) -> Status {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return {};
  };
  auto flag = [&](bool& out) -> Status {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return {};
  };
  // The case numbers are the positions in kKeys; a member moved in one place must be moved in the
  // other.
  switch (i) {
    case 0:
      return text(a.hlae_path);
    case 1:
      return text(a.cs2_exe);
    case 2:
    case 3: {
      auto n = read_unsigned(v, 0xFFFFFFFFu, "u32");
      if (!n) return std::move(n).take_error();
      (i == 2 ? a.width : a.height) = static_cast<uint32_t>(*n);
      return {};
    }
    case 4:
      return flag(a.windowed);
    case 5:
      return flag(a.borderless);
    case 6:
      return flag(a.insecure);
    case 7:
      return flag(a.disable_steam_storage);
    case 8:
      return flag(a.tools);
    case 9: {
      auto n = read_unsigned(v, 0xFFFF, "u16");
      if (!n) return std::move(n).take_error();
      a.netcon_port = static_cast<uint16_t>(*n);
      return {};
    }
    case 10:
      // Null is allowed for this member alone and means the same as leaving it out: game_arguments
      // then uses its default name.
      if (v.is_null()) {
        a.script_cfg_name.reset();
        return {};
      }
      if (!v.is_string()) return invalid_type(v, "a string");
      a.script_cfg_name = v.get<std::string>();
      return {};
    case 11: {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      a.extra_hook_dlls.clear();
      for (const auto& e : v) {
        if (!e.is_string()) return invalid_type(e, "a string");
        a.extra_hook_dlls.push_back(e.get<std::string>());
      }
      return {};
    }
  }
  return {};
}

// The order is a contract: the index of a key is the member number given to read_member, and also
// the element's position when the record comes as an array.
const char* const kKeys[] = {"hlae_path", "cs2_exe",     "width",           "height",
                             "windowed",  "borderless",  "insecure",        "disable_steam_storage",
                             "tools",     "netcon_port", "script_cfg_name", "extra_hook_dlls"};
// The first ten keys must be present in an object; script_cfg_name and extra_hook_dlls may be left
// out.
constexpr size_t kRequired = 10;

std::string join_blank(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace

// Takes the record as an array or as an object. An array needs 11 or 12 elements, since only the
// last member may be dropped from the end, so script_cfg_name has to be written there, as null if
// unused. In an object the keys may come in any order, and unknown ones are ignored.
Result<LaunchArgs> decode_launch_args(const Json& j) {
  LaunchArgs a;
  if (j.is_array()) {
    if (j.size() < 11)
      return err(
          fmt::format("invalid length {}, expected struct LaunchArgs with 12 elements", j.size()));
    if (j.size() > 12)
      return err(fmt::format("invalid length {}, expected fewer elements in array", j.size()));
    for (size_t i = 0; i < j.size(); ++i)
      if (auto s = read_member(i, j[i], a); !s) return std::move(s).take_error();
    return a;
  }
  if (!j.is_object()) return invalid_type(j, "struct LaunchArgs");
  bool seen[12] = {};
  for (auto it = j.begin(); it != j.end(); ++it) {
    for (size_t i = 0; i < 12; ++i) {
      if (it.key() != kKeys[i]) continue;
      if (seen[i]) return err(fmt::format("duplicate field `{}`", kKeys[i]));
      seen[i] = true;
      if (auto s = read_member(i, it.value(), a); !s) return std::move(s).take_error();
    }
  }
  // Runs in declaration order, so the first missing member is the one reported, however the object
  // was ordered.
  for (size_t i = 0; i < kRequired; ++i)
    if (!seen[i]) return err(fmt::format("missing field `{}`", kKeys[i]));
  return a;
}

std::vector<std::string> game_arguments(const LaunchArgs& a) {
  std::vector<std::string> out;
  if (a.insecure) out.push_back("-insecure");
  if (a.disable_steam_storage) out.push_back("-afxDisableSteamStorage");
  if (a.tools) out.push_back("-tools");
  if (a.windowed) out.push_back("-windowed");
  if (a.borderless) out.push_back("-noborder");
  // The default is the loader cfg's name without its extension, so the game runs the file
  // install_script_cfg writes. Only an absent name is replaced; an empty one is used as it is.
  out.insert(out.end(), {"-w", std::to_string(a.width), "-h", std::to_string(a.height), "+exec",
                         a.script_cfg_name.value_or("mokrel_mirv"), "-netconport",
                         std::to_string(a.netcon_port), "-condebug"});
  return out;
}

// HLAE takes the game's whole command line as the single value after -cmdLine, hence one text and
// not a list.
std::string game_argument_text(const LaunchArgs& a) { return join_blank(game_arguments(a)); }

// HLAE's own hook comes first, and each extra DLL gets a -hookDllPath of its own.
std::vector<std::string> hlae_arguments(const LaunchArgs& a, const std::string& hook_dll) {
  std::vector<std::string> out{"-customLoader", "-autoStart", "-noGui", "-hookDllPath", hook_dll};
  for (const auto& dll : a.extra_hook_dlls) {
    out.push_back("-hookDllPath");
    out.push_back(dll);
  }
  out.insert(out.end(), {"-programPath", a.cs2_exe, "-cmdLine", game_argument_text(a)});
  return out;
}

std::optional<std::string> console_log_path(const std::string& cs2_exe) {
  std::optional<std::string> p = cs2_exe;
  // Three steps up lead from game/bin/win64/cs2.exe to game, and the log is then
  // game/csgo/console.log. A path with too few levels gives nothing.
  for (int i = 0; i < 3 && p; ++i) p = paths::parent(*p);
  if (!p) return std::nullopt;
  return paths::join(paths::join(*p, "csgo"), "console.log");
}

std::optional<std::filesystem::path> own_reader_library() {
#ifdef _WIN32
  constexpr const char* kReader = "plovik.dll";
#else
  constexpr const char* kReader = "libplovik.so";
#endif
  auto exe = platform::executable_path();
  if (exe.empty()) return std::nullopt;
  // The first parent_path drops the program's file name and the second its folder:
  // /opt/app/bin/app leads to /opt/app/lib.
  return exe.parent_path().parent_path() / "lib" / kReader;
}

// True only when both paths resolve to the same existing file. A relative path is refused because
// its meaning depends on the working folder, and a zero byte because system calls would end the
// path there.
bool is_own_reader_library(const std::string& dll,
                           const std::optional<std::filesystem::path>& own) {
  namespace fs = std::filesystem;
  if (!own || dll.empty() || dll.find('\0') != std::string::npos) return false;
  fs::path p = platform::path_from_utf8(dll);
  if (!p.is_absolute()) return false;
  std::error_code e1, e2;
  // canonical resolves links and dot segments, so different spellings of one file compare equal.
  // It fails for a missing file, and either failure means no.
  auto a = fs::canonical(p, e1);
  auto b = fs::canonical(*own, e2);
  return !e1 && !e2 && a == b;
}

LaunchDeps live_launch_deps() {
  LaunchDeps d;
  d.registry = &system_registry();
  d.diag = live_diag_env();
  d.spawn_hlae = [](const std::string& hlae_path, const std::vector<std::string>& args) {
    platform::SpawnOptions o;
#ifdef _WIN32
    o.program = hlae_path;
#else
    // HLAE is a Windows program; here the one found on PATH by its name stands in for it.
    (void)hlae_path;
    o.program = "HLAE.exe";
#endif
    o.args = args;
    o.no_window = true;
    return platform::spawn(o);
  };
  d.wall_clock = [] { return std::chrono::system_clock::now(); };
  // The library's path is worked out once, when the deps are built, and kept in the callback.
  d.hook_allowed = [own = own_reader_library()](const std::string& dll) {
    return is_own_reader_library(dll, own);
  };
  return d;
}

// Every check comes before the spawn, so a missing file or a refused DLL returns an error with
// nothing started.
Status launch_hlae(const LaunchArgs& a, const LaunchDeps& deps) {
  if (!path_exists(a.hlae_path))
    return err(codes::kLaunchHlaeMissing, fmt::format("HLAE not found: {}", a.hlae_path),
               {{"path", a.hlae_path}});
  auto dir = paths::parent(a.hlae_path);
  if (!dir)
    return err(codes::kLaunchHlaeMissing, "HLAE has no parent dir", {{"path", a.hlae_path}});
  std::string hook = paths::join(paths::join(*dir, "x64"), "AfxHookSource2.dll");
  if (!path_exists(hook))
    return err(codes::kLaunchHookMissing,
               fmt::format("AfxHookSource2.dll not found at {} \u2014 is this an HLAE 2.x install "
                           "with CS2 support?",
                           hook),
               {{"path", hook}});
  if (!path_exists(a.cs2_exe))
    return err(codes::kLaunchGameMissing, fmt::format("CS2 exe not found: {}", a.cs2_exe),
               {{"path", a.cs2_exe}});
  for (const auto& dll : a.extra_hook_dlls) {
    if (!path_exists(dll))
      return err(codes::kLaunchReaderMissing, fmt::format("hook DLL not found: {}", dll),
                 {{"path", dll}});
    // Deps without a hook_allowed callback refuse every extra DLL.
    if (!deps.hook_allowed || !deps.hook_allowed(dll))
      return err(codes::kLaunchReaderRefused,
                 fmt::format("hook DLL refused: {} is not the memory reader library", dll),
                 {{"path", dll}});
  }
  std::vector<std::string> argv = hlae_arguments(a, hook);

  // One process list, taken before the spawn, serves both the report and the snapshot, so games
  // already running are recorded as such.
  auto processes = deps.diag.list_processes();
  deps.diag.log("diag", env_report(a, processes, *deps.registry));

  LaunchSnapshot snap;
  snap.console_log_path = console_log_path(a.cs2_exe);
  // The size must be read before the game starts, as it marks where the earlier log content ends.
  // With no log file yet, the field keeps its default.
  if (snap.console_log_path) {
    if (auto st = platform::stat_file(platform::path_from_utf8(*snap.console_log_path)))
      snap.console_size_at_launch = st->size;
  }
  snap.pre_launch_pids = game_pids(processes);
  snap.launch_time = to_file_time(deps.wall_clock());
  // Each launch numbers itself; an earlier launch's watcher stops looking for games once a
  // later one has begun.
  static std::atomic<uint64_t> launches{0};
  const uint64_t number = ++launches;
  // The number is captured by value: launch 1 sees false while the counter is 1 and true once a
  // second launch makes it 2.
  snap.superseded = [number] { return launches.load() != number; };

  auto child = deps.spawn_hlae(a.hlae_path, argv);
  if (!child)
    return err(codes::kLaunchSpawnFailed, fmt::format("failed to spawn HLAE: {}", child.error()));

  // Neither thread is joined: each ends on its own and only appends log lines.
  try {
    // std::thread keeps its own copies of the arguments, so the detached thread does not depend on
    // this call's locals. If the thread cannot be started the exception is swallowed, because HLAE
    // is already running and the launch itself has succeeded.
    std::thread(wait_hlae_exit, std::move(child).value(), deps.diag).detach();
  } catch (const std::exception&) {
  }
  try {
    // The snapshot is moved into the thread, so it must not be used after this point.
    std::thread(watch_launch, std::move(snap), deps.diag).detach();
  } catch (const std::exception&) {
  }
  // Success means that HLAE was spawned; whether the game comes up is left to the watcher.
  return {};
}

}  // namespace mokrel
