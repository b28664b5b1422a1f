// A fake game process: loads stand-ins for the game's two modules, lays out a game image
// in its own memory, writes the offsets file beside the reader and loads the real reader.
// Then it advances the server tick every 4 ms and takes commands on stdin:
//   target <slot>   the observer switches to the pawn of that player
//   quit
//
// Usage: plovik_fake_game <work dir> <libplovik.so> <modules dir> <port> [late] [-insecure]
// With "late", engine2.dll is unloaded before the reader starts and loaded again 600 ms later.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "testing/game_image.hpp"

using namespace plovik;
using namespace plovik::testing;

namespace {

struct Module {
  void* handle = nullptr;
  uint64_t base = 0;
  uint8_t* globals = nullptr;
};

Module load(const std::string& path) {
  Module m;
  m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    std::exit(2);
  }
  m.globals = static_cast<uint8_t*>(dlsym(m.handle, "fake_module_globals"));
  Dl_info info{};
  if (!m.globals || !dladdr(m.globals, &info)) std::exit(2);
  m.base = reinterpret_cast<uint64_t>(info.dli_fbase);
  return m;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fake game: %s\n", what);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) fail("usage");
  std::string work = argv[1], library = argv[2], modules = argv[3];
  int port = std::atoi(argv[4]);
  bool late = argc > 5 && std::strcmp(argv[5], "late") == 0;

  Module client = load(modules + "/client.dll");
  Module engine = load(modules + "/engine2.dll");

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
  PlayerIds p2 = img.add_player(2, two);
  ObserverSpec caster;
  caster.slot = 5;
  caster.target = GameImage::handle(p1.pawn_index);
  uint64_t services = img.add_observer(caster);
  img.game_rules();

  std::ofstream(work + "/plovik.offsets") << img.offsets_text({}, 14070, port);
  std::string link = work + "/libplovik.so";
  unlink(link.c_str());
  if (symlink(library.c_str(), link.c_str()) != 0) fail("symlink");

  uint8_t saved_engine[4096];
  if (late) {
    std::memcpy(saved_engine, engine.globals, sizeof saved_engine);
    dlclose(engine.handle);
  }
  if (!dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL)) fail(dlerror());
  std::printf("ready\n");
  std::fflush(stdout);
  if (late) {
    usleep(600000);
    engine = load(modules + "/engine2.dll");
    std::memcpy(engine.globals, saved_engine, sizeof saved_engine);
  }

  uint64_t tick_at = img.network_client + field_offset(kServerTickCount);
  int32_t* tick = reinterpret_cast<int32_t*>(mem.find(tick_at, 4));
  uint32_t* target =
      reinterpret_cast<uint32_t*>(mem.find(img.field(services, kObserverTarget), 4));
  std::string input;
  for (int32_t t = 100;; ++t) {
    __atomic_store_n(tick, t, __ATOMIC_RELAXED);
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 4) > 0) {
      char buf[256];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) return 0;
      input.append(buf, static_cast<size_t>(n));
      for (size_t lf; (lf = input.find('\n')) != std::string::npos; input.erase(0, lf + 1)) {
        std::string line = input.substr(0, lf);
        if (line == "quit") return 0;
        if (line == "target 1") __atomic_store_n(target, GameImage::handle(p1.pawn_index), __ATOMIC_RELAXED);
        if (line == "target 2") __atomic_store_n(target, GameImage::handle(p2.pawn_index), __ATOMIC_RELAXED);
      }
    }
  }
}
