/*
 * Answers registry lookups from Steam's VDF text file. A lookup reads and parses the file, turns
 * root and key into a path of nested blocks, and takes the named value from the last one. Failure
 * at any step gives nullopt, so callers cannot tell an unreadable file from an absent value.
 */
#include "steam/steam_registry.hpp"

#include "platform/folders.hpp"
#include "steam/text_file.hpp"
#include "steam/vdf.hpp"

namespace mokrel {

std::optional<std::string> SteamRegistryFile::read_string(platform::RegistryRoot root,
                                                          std::string_view key,
                                                          std::string_view name) const {
  auto text = read_utf8_file(file_);
  if (!text) return std::nullopt;
  auto doc = vdf::parse(*text);
  if (!doc) return std::nullopt;
  std::string path = root == platform::RegistryRoot::CurrentUser ? "Registry/HKCU/" : "Registry/HKLM/";
  // For the current user, Software\Valve\Steam becomes Registry/HKCU/Software/Valve/Steam.
  for (char c : key) path.push_back(c == '\\' ? '/' : c);
  const vdf::Node* k = vdf::find(*doc, path);
  if (k == nullptr || !k->is_block) return std::nullopt;
  const vdf::Node* v = vdf::child(*k, name);
  // A block of that name is a subkey, not a string value.
  if (v == nullptr || v->is_block) return std::nullopt;
  std::string out = v->value;
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

std::optional<std::filesystem::path> default_steam_registry_file() {
  auto home = platform::user_profile();
  if (!home) return std::nullopt;
  return *home / ".steam" / "registry.vdf";
}

const platform::RegistryView& system_registry() {
  struct Live final : platform::RegistryView {
    std::optional<std::string> read_string(platform::RegistryRoot root, std::string_view key,
                                           std::string_view name) const override {
      // Worked out at each call, so the single static instance holds no path or file contents.
      auto f = default_steam_registry_file();
      if (!f) return std::nullopt;
      return SteamRegistryFile(*f).read_string(root, key, name);
    }
  };
  static const Live live;
  return live;
}

}  // namespace mokrel
