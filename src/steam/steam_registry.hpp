// The registry as Steam keeps it on Linux: `~/.steam/registry.vdf`, whose `Registry/HKCU`
// and `Registry/HKLM` blocks hold the keys (path steps separated by `\` on the registry side).
#pragma once

#include <filesystem>
#include <optional>

#include "platform/registry_view.hpp"

namespace mokrel {

class SteamRegistryFile final : public platform::RegistryView {
 public:
  // The file is read anew at every lookup.
  explicit SteamRegistryFile(std::filesystem::path file) : file_(std::move(file)) {}
  std::optional<std::string> read_string(platform::RegistryRoot root, std::string_view key,
                                         std::string_view name) const override;

 private:
  std::filesystem::path file_;
};

// `$HOME/.steam/registry.vdf`; none when there is no home folder.
std::optional<std::filesystem::path> default_steam_registry_file();

// The registry view the commands use on this system.
const platform::RegistryView& system_registry();

}  // namespace mokrel
