// Start-up configuration of tavrel, read from its environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace tavrel {

struct Config {
  std::string db_path;                  // MOKREL_DB_PATH
  std::string settings_path;            // MOKREL_SETTINGS_PATH
  std::string media_dir;                // MOKREL_MEDIA_DIR (the data folder)
  std::uint16_t port = 9940;            // TAVREL_PORT; 0 picks a free port
  std::uint16_t harvester_port = 9941;  // TAVREL_HARVESTER_PORT; 0 picks a free port
  bool harvester_port_from_env = false;
  std::string gsi_token;  // MOKREL_GSI_TOKEN, else the build setting
};

mokrel::Result<Config> config_from_env();

// The `port` line of the memory reader's offsets file, when it names a port 1..65535.
std::optional<std::uint16_t> offsets_file_port(const std::filesystem::path& offsets);

// Parses a port number "0".."65535"; anything else is an error.
mokrel::Result<std::uint16_t> parse_port(const std::string& text);

}  // namespace tavrel
