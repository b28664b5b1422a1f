// The stand-in's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace account {

struct Options {
  std::uint16_t port = 9950;             // --port N (0 picks a free port)
  std::filesystem::path data_dir;        // --data DIR
  std::filesystem::path update_key;      // --update-key FILE
  std::vector<std::string> ice_servers;  // --ice-server URL, repeatable
  bool test_controls = false;            // --test-controls
  bool help = false;                     // --help
};

inline constexpr const char* kUsage =
    "usage: mokrel_account [--data DIR] [--port N] [--update-key FILE] [--ice-server URL]... "
    "[--test-controls]\n"
    "  --data DIR          store and content folder (default: $XDG_DATA_HOME/mokrel-account)\n"
    "  --port N            port on 127.0.0.1 (default 9950; 0 picks a free one)\n"
    "  --update-key FILE   minisign secret key that signs updates (default: the build's "
    "development key)\n"
    "  --ice-server URL    an ICE server handed to camera peers (repeatable; default none: host "
    "candidates only)\n"
    "  --test-controls     serve /test/reset, /test/expire-access and /test/fail-next\n";

// `default_data` and `default_key` fill what the arguments leave out.
mokrel::Result<Options> parse_options(const std::vector<std::string>& args,
                                      const std::filesystem::path& default_data,
                                      const std::filesystem::path& default_key);

}  // namespace account
