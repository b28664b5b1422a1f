// A fake game process for Windows: loads stand-ins for the game's two modules, lays out a
// game image in its own memory, writes the offsets file and a copy of the reader into the
// work folder, loads that copy with LoadLibraryW (so DllMain starts its worker), then
// advances the server tick every 4 ms until it is killed. Its command line is what the
// reader checks for "-insecure".
//
// Usage: plovik_fake_game.exe <work dir> <plovik.dll> <modules dir> <port> [-insecure]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/game_image.hpp"

using namespace plovik;
using namespace plovik::testing;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fake game: %s (%lu)\n", what, GetLastError());
  std::exit(2);
}

struct Module {
  uint64_t base = 0;
  uint8_t* globals = nullptr;
};

Module load(const std::wstring& path) {
  HMODULE h = LoadLibraryW(path.c_str());
  if (!h) fail("cannot load a module");
  Module m;
  m.base = reinterpret_cast<uint64_t>(h);
  m.globals = reinterpret_cast<uint8_t*>(GetProcAddress(h, "fake_module_globals"));
  if (!m.globals) fail("module without its globals");
  return m;
}

std::wstring wide(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) fail("usage");
  std::wstring work = wide(argv[1]), library = wide(argv[2]), modules = wide(argv[3]);
  int port = std::atoi(argv[4]);

  Module client = load(modules + L"\\client.dll");
  Module engine = load(modules + L"\\engine2.dll");

  static uint8_t arena[8 << 20];
  MemoryMap mem;
  Placement place;
  place.arena = reinterpret_cast<uint64_t>(arena);
  place.arena_size = sizeof arena;
  place.client_base = client.base;
  place.client_globals = reinterpret_cast<uint64_t>(client.globals);
  place.engine_base = engine.base;
  place.engine_globals = reinterpret_cast<uint64_t>(engine.globals);
  mem.add_view(place.arena, arena, sizeof arena);
  mem.add_view(place.client_globals, client.globals, 4096);
  mem.add_view(place.engine_globals, engine.globals, 4096);
  GameImage img(mem, place);
  img.set_build(14100);
  img.set_tick(100);
  PlayerSpec one;
  one.name = "alpha";
  one.pawn = PawnSpec{};
  PlayerIds p1 = img.add_player(1, one);
  PlayerSpec two = one;
  two.name = "bravo";
  two.team = 3;
  img.add_player(2, two);
  ObserverSpec caster;
  caster.slot = 5;
  caster.target = GameImage::handle(p1.pawn_index);
  img.add_observer(caster);
  img.game_rules();

  std::ofstream(std::filesystem::path(work + L"\\plovik.offsets"), std::ios::binary) << img.offsets_text({}, 14070, port);
  std::wstring copy = work + L"\\plovik.dll";
  if (!CopyFileW(library.c_str(), copy.c_str(), FALSE)) fail("copy of the reader");
  if (!LoadLibraryW(copy.c_str())) fail("cannot load the reader");
  std::printf("ready\n");
  std::fflush(stdout);

  uint64_t tick_at = img.network_client + field_offset(kServerTickCount);
  auto* tick = reinterpret_cast<volatile int32_t*>(mem.find(tick_at, 4));
  for (int32_t t = 100;; ++t) {
    *tick = t;
    Sleep(4);
  }
}
