/*
 * Answers registry lookups on systems without a registry by reading Steam's registry.vdf as a
 * tree. A lookup first tries the file; the current user's SteamPath alone has a fallback, which
 * probes Steam's usual folders below the home. system_registry picks the live view for the
 * platform.
 */
#include "steam/steam_registry.hpp"

#include <system_error>

#include "platform/folders.hpp"
#ifdef _WIN32
#include "platform/win32/registry.hpp"
#endif
#include "text/path_text.hpp"
#include "text/text_file.hpp"
#include "steam/vdf.hpp"

namespace mokrel {

namespace fs = std::filesystem;

std::optional<std::string> linux_steam_root(const fs::path& home) {
  for (const char* rel : {".steam/steam", ".local/share/Steam"}) {
    std::error_code ec;
    // canonical fails on a link that leads nowhere, which sets `ec` and lets the next folder be
    // tried.
    fs::path real = fs::canonical(home / rel, ec);
    if (!ec && fs::is_directory(real, ec)) return real.string();
  }
  return std::nullopt;
}

std::optional<std::string> SteamRegistryFile::read_file_value(platform::RegistryRoot root,
                                                              std::string_view key,
                                                              std::string_view name) const {
  auto text = read_utf8_file(file_);
  if (!text) return std::nullopt;
  auto doc = vdf::parse(*text);
  if (!doc) return std::nullopt;
  std::string path =
      root == platform::RegistryRoot::CurrentUser ? "Registry/HKCU/" : "Registry/HKLM/";
  // The key becomes a path for vdf::find: `Software\Valve\Steam` under CurrentUser turns into
  // `Registry/HKCU/Software/Valve/Steam`.
  for (char c : key) path.push_back(c == '\\' ? '/' : c);
  const vdf::Node* k = vdf::find(*doc, path);
  if (k == nullptr || !k->is_block) return std::nullopt;
  const vdf::Node* v = vdf::child(*k, name);
  // A name that leads to a block is a key and not a value, so asking for `Steam` under
  // `Software\Valve` gives nothing.
  if (v == nullptr || v->is_block) return std::nullopt;
  // Trailing NUL characters are cut from a copy; a value made of nothing else gives an empty
  // string, not nullopt.
  std::string out = v->value;
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::optional<std::string> SteamRegistryFile::read_string(platform::RegistryRoot root,
                                                          std::string_view key,
                                                          std::string_view name) const {
  // A value in the file wins even when empty, since the test is whether one was found.
  if (auto v = read_file_value(root, key, name)) return v;
  bool steam_path = root == platform::RegistryRoot::CurrentUser &&
                    paths::iequals_ascii(key, "Software\\Valve\\Steam") &&
                    paths::iequals_ascii(name, "SteamPath");
  if (steam_path && home_) return linux_steam_root(*home_);
  return std::nullopt;
}

#ifdef _WIN32
const platform::RegistryView& system_registry() {
  static const platform::win32::Win32RegistryView live;
  return live;
}
#else
const platform::RegistryView& system_registry() {
  struct Live final : platform::RegistryView {
    std::optional<std::string> read_string(platform::RegistryRoot root, std::string_view key,
                                           std::string_view name) const override {
      // The home is asked for at each lookup and not stored in the static object, so a changed
      // home takes effect at once.
      auto home = platform::user_profile();
      if (!home) return std::nullopt;
      return SteamRegistryFile(*home / ".steam" / "registry.vdf", *home)
          .read_string(root, key, name);
    }
  };
  static const Live live;
  return live;
}

#endif

}  // namespace mokrel
