// A fake game process: loads stand-ins for the game's two modules, lays out the game
// (testing/fake_game_world.hpp), writes the offsets file beside the reader and loads the
// real reader. Its command line is what the reader checks for "-insecure".
//
// Usage: plovik_fake_game <work dir> <libplovik.so> <modules dir> <port> [late] [-insecure]
// With "late", engine2.dll is unloaded before the reader starts and loaded again on the
// control line "load engine2".
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "testing/fake_game_world.hpp"

using namespace plovik::testing;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fake game: %s\n", what);
  std::exit(2);
}

struct Module : LoadedModule {
  void* handle = nullptr;
};

Module load(const std::string& path) {
  Module m;
  m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) fail(dlerror());
  m.globals = static_cast<uint8_t*>(dlsym(m.handle, "fake_module_globals"));
  Dl_info info{};
  if (!m.globals || !dladdr(m.globals, &info)) fail("module without its globals");
  m.base = reinterpret_cast<uint64_t>(info.dli_fbase);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) fail("usage");
  std::string work = argv[1], library = argv[2], modules = argv[3];
  int port = std::atoi(argv[4]);
  bool late = argc > 5 && std::strcmp(argv[5], "late") == 0;

  Module client = load(modules + "/client.dll");
  Module engine = load(modules + "/engine2.dll");
  FakeGameWorld world(client, engine);
  if (!world.write_offsets(work, port)) fail("offsets file");
  std::string link = work + "/libplovik.so";
  unlink(link.c_str());
  if (symlink(library.c_str(), link.c_str()) != 0) fail("symlink");

  uint8_t saved_engine[kModuleGlobalsSize];
  if (late) {
    std::memcpy(saved_engine, engine.globals, sizeof saved_engine);
    dlclose(engine.handle);
  }
  if (!dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL)) fail(dlerror());
  std::function<void()> load_engine;
  if (late) {
    load_engine = [&] {
      engine = load(modules + "/engine2.dll");
      std::memcpy(engine.globals, saved_engine, sizeof saved_engine);
    };
  }
  return world.run(work, load_engine);
}
