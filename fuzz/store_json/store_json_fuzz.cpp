// Text the plugins read from outside: store files on disk, the update endpoint's reply and
// minisign signature files. None may crash or throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/store/store_file.hpp"
#include "base/minisign.hpp"
#include "base/update_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)host::plugins::parse_store_text(text, "settings.json");
  (void)mokrel::parse_update_reply(200, text, "1.1.1", "linux-x86_64");
  (void)mokrel::parse_minisign_signature(text);
  (void)mokrel::parse_minisign_key(text);
  return 0;
}
