// Strict parsing of a HUD package's manifest.json and keybinds file, and the entry-name rule.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "huds/hud_import.hpp"
#include "huds/hud_keybinds.hpp"
#include "huds/hud_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = mokrel::parse_manifest(text);
  if (m) {
    (void)mokrel::trim_unicode_space(m->name);
    (void)mokrel::entry_name_stays_inside(m->entry);
  }
  auto k = mokrel::parse_keybind_entries(text);
  if (k)
    for (const auto& e : *k) (void)mokrel::normalize_accelerator(e.bind);
  (void)mokrel::parse_json_text(text);
  (void)mokrel::entry_name_stays_inside(text);
  return 0;
}
