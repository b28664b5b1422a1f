#include "server/config.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace tavrel {

mokrel::Result<std::uint16_t> parse_port(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535)
    return mokrel::err("not a port number: " + text);
  return static_cast<std::uint16_t>(value);
}

mokrel::Result<Config> config_from_env() {
  auto get = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
  };
  Config c;
  c.db_path = get("MOKREL_DB_PATH");
  c.settings_path = get("MOKREL_SETTINGS_PATH");
  c.media_dir = get("MOKREL_MEDIA_DIR");
  c.gsi_token = get("MOKREL_GSI_TOKEN");
  if (c.gsi_token.empty()) c.gsi_token = MOKREL_GSI_TOKEN_DEFAULT;
  if (auto p = get("TAVREL_PORT"); !p.empty()) {
    auto r = parse_port(p);
    if (!r) return mokrel::err("TAVREL_PORT: " + r.error());
    c.port = *r;
  }
  if (auto p = get("TAVREL_HARVESTER_PORT"); !p.empty()) {
    auto r = parse_port(p);
    if (!r) return mokrel::err("TAVREL_HARVESTER_PORT: " + r.error());
    c.harvester_port = *r;
    c.harvester_port_from_env = true;
  }
  return c;
}

std::optional<std::uint16_t> offsets_file_port(const std::filesystem::path& offsets) {
  std::ifstream in(offsets);
  std::string line, value;
  std::optional<std::uint16_t> port;
  while (std::getline(in, line)) {
    if (line.rfind("port=", 0) != 0) continue;  // the last such line wins
    long long v = std::strtoll(line.c_str() + 5, nullptr, 10);
    port = (v >= 1 && v <= 65535) ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(v))
                                  : std::nullopt;
  }
  return port;
}

}  // namespace tavrel
