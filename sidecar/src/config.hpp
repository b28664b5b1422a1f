// Start-up configuration of tavrel, read from its environment.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.hpp"

namespace tavrel {

struct Config {
  std::string db_path;        // MOKREL_DB_PATH
  std::string settings_path;  // MOKREL_SETTINGS_PATH
  std::string media_dir;      // MOKREL_MEDIA_DIR (the data folder)
  std::uint16_t port = 9940;            // TAVREL_PORT; 0 picks a free port
  std::uint16_t harvester_port = 9941;  // TAVREL_HARVESTER_PORT; 0 picks a free port
  std::string gsi_token;      // MOKREL_GSI_TOKEN, else the build setting
};


mokrel::Result<Config> config_from_env();

// Parses a port number "0".."65535"; anything else is an error.
mokrel::Result<std::uint16_t> parse_port(const std::string& text);

}  // namespace tavrel
