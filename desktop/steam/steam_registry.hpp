// The registry as Steam keeps it on Linux: `~/.steam/registry.vdf`, whose `Registry/HKCU`
// and `Registry/HKLM` blocks hold the keys (path steps separated by `\` on the registry side).
// Steam on Linux does not write its own folder there: it keeps the link `~/.steam/steam` to
// it instead, so when the file gives no SteamPath, the stand-in answers with Steam's own roots.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/registry_view.hpp"

namespace mokrel {

// Linux Steam's folder below `home`: `~/.steam/steam` (normally a link to the real folder),
// then `~/.local/share/Steam`; the first that leads to a folder, with links resolved.
std::optional<std::string> linux_steam_root(const std::filesystem::path& home);

class SteamRegistryFile final : public platform::RegistryView {
 public:
  // The file is read anew at every lookup. With `home`, a SteamPath that the file lacks
  // comes from linux_steam_root(home).
  explicit SteamRegistryFile(std::filesystem::path file,
                             std::optional<std::filesystem::path> home = std::nullopt)
      : file_(std::move(file)), home_(std::move(home)) {}
  std::optional<std::string> read_string(platform::RegistryRoot root, std::string_view key,
                                         std::string_view name) const override;

 private:
  std::optional<std::string> read_file_value(platform::RegistryRoot root, std::string_view key,
                                             std::string_view name) const;
  std::filesystem::path file_;
  std::optional<std::filesystem::path> home_;
};

// The registry view the commands use on this system: on Windows the registry itself; on
// Linux `$HOME/.steam/registry.vdf`, with the home's Steam roots behind it, and nothing at
// all without a home folder.
const platform::RegistryView& system_registry();

}  // namespace mokrel
