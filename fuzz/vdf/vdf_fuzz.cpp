// Feeds arbitrary bytes to the key-value reader and the libraryfolders line scanner.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "steam/detect.hpp"
#include "steam/vdf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = mokrel::vdf::parse(text);
  if (doc) (void)mokrel::vdf::find(*doc, "Registry/HKCU/Software/Valve/Steam/SteamPath");
  (void)mokrel::library_paths_in(text);
  return 0;
}
