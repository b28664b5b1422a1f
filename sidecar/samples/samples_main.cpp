// Writes the sample content the local stand-ins serve, so a fresh checkout has an observer model
// for each engine, a cinematics pack and offsets for the memory reader:
//   tavrel_samples <account content dir> <offsets file>
// The content dir gets models/aware.model, models/ao2.model and cinematics/mirage.pack with
// cinematics/mirage.json, laid out as the account service stand-in reads its data folder. The
// offsets are those of the game image the reader's own tests build (no game runs here).
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "observers/observer_model.hpp"
#include "base/zip/zip_writer.hpp"
#include "testing/game_image.hpp"

namespace fs = std::filesystem;
using mokrel::Json;

namespace {

bool write(const fs::path& p, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool write_pack(const fs::path& p) {
  Json manifest = {
      {"base",
       {{{"name", "T spawn"}, {"side", "T"}, {"durMs", 8000}},
        {{"name", "CT spawn"}, {"side", "CT"}, {"durMs", 8000}},
        {{"name", "T ramp"}, {"side", "T"}, {"durMs", 7000}},
        {{"name", "CT connector"}, {"side", "CT"}, {"durMs", 7000}}}},
      {"shots",
       {{{"name", "a-site/palace"}, {"durMs", 4000}}, {{"name", "mid/window"}, {"durMs", 4000}}}},
      {"routes",
       {{{"name", "A split"}, {"shots", {"ramp", "palace"}}, {"shotMs", 3000}},
        {{"name", "Mid control"}, {"shots", {"top mid", "window"}}, {"shotMs", 3000}}}},
      {"quietStartSeconds", 6}};
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  auto w = mokrel::zip::Writer::create(p, mokrel::zip::dos_time_of(1767225600));
  if (!w) return false;
  auto entry = [&](const std::string& name, const std::string& text) {
    return w->start_entry(name) &&
           w->write_entry({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  bool ok = entry("pack.json", manifest.dump(2)) &&
            entry("campaths/t-spawn.campath", "# camera path: T spawn\n") &&
            entry("campaths/ct-spawn.campath", "# camera path: CT spawn\n");
  return ok && w->finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavrel_samples <account content dir> <offsets file>\n");
    return 2;
  }
  fs::path content = argv[1];
  using tavrel::ModelEngine;
  bool ok =
      write(content / "models" / "aware.model",
            tavrel::write_observer_model(
                ModelEngine::classic, "sample classic",
                {{"base", 0.05}, {"duel", 0.5}, {"fight", 0.3}, {"kill", 0.9}})) &&
      write(content / "models" / "ao2.model",
            tavrel::write_observer_model(
                ModelEngine::ao2, "sample observer 2",
                {{"base", 0.05}, {"engage", 0.35}, {"sight", 0.3}, {"fight", 0.45}})) &&
      write_pack(content / "cinematics" / "mirage.pack") &&
      write(content / "cinematics" / "mirage.json",
            Json{{"version", "1"}, {"spawns", {"T spawn", "T ramp", "CT spawn", "CT connector"}}}
                .dump());
  // A fixed placement of the test image: module globals one page above each module's base.
  static std::uint8_t arena[1 << 16];
  plovik::testing::MemoryMap mem;
  plovik::testing::Placement place;
  place.arena = 0x10000000;
  place.arena_size = sizeof arena;
  place.client_base = 0x180000000;
  place.client_globals = 0x180001000;
  place.engine_base = 0x190000000;
  place.engine_globals = 0x190001000;
  static std::uint8_t client_globals[4096], engine_globals[4096];
  mem.add_view(place.arena, arena, sizeof arena);
  mem.add_view(place.client_globals, client_globals, sizeof client_globals);
  mem.add_view(place.engine_globals, engine_globals, sizeof engine_globals);
  plovik::testing::GameImage img(mem, place);
  ok = ok && write(argv[2], img.offsets_text({}, 14108));
  if (!ok) {
    std::fprintf(stderr, "tavrel_samples: could not write the samples\n");
    return 1;
  }
  return 0;
}
