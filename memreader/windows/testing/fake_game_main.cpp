// A fake game process for Windows: loads stand-ins for the game's two modules, lays out the
// game (testing/fake_game_world.hpp), writes the offsets file and a copy of the reader into
// the work folder and loads that copy with LoadLibraryW, so that DllMain starts its worker.
// Its command line is what the reader checks for "-insecure".
//
// Usage: plovik_fake_game.exe <work dir> <plovik.dll> <modules dir> <port> [late] [-insecure]
// With "late", engine2.dll is unloaded before the reader starts and loaded again on the
// control line "load engine2".
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>

#include "testing/fake_game_world.hpp"

using namespace plovik::testing;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fake game: %s (%lu)\n", what, GetLastError());
  std::exit(2);
}

struct Module : LoadedModule {
  HMODULE handle = nullptr;
};

Module load(const std::wstring& path) {
  Module m;
  m.handle = LoadLibraryW(path.c_str());
  if (!m.handle) fail("cannot load a module");
  m.base = reinterpret_cast<uint64_t>(m.handle);
  m.globals = reinterpret_cast<uint8_t*>(GetProcAddress(m.handle, "fake_module_globals"));
  if (!m.globals) fail("module without its globals");
  return m;
}

}  // namespace

int main() {
  // The arguments as given, whatever the code page: folders may have any name.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 5) fail("usage");
  std::wstring work = argv[1], library = argv[2], modules = argv[3];
  int port = _wtoi(argv[4]);
  bool late = argc > 5 && std::wcscmp(argv[5], L"late") == 0;

  Module client = load(modules + L"\\client.dll");
  Module engine = load(modules + L"\\engine2.dll");
  FakeGameWorld world(client, engine);
  if (!world.write_offsets(work, port)) fail("offsets file");
  std::wstring copy = work + L"\\plovik.dll";
  if (!CopyFileW(library.c_str(), copy.c_str(), FALSE)) fail("copy of the reader");

  uint8_t saved_engine[kModuleGlobalsSize];
  if (late) {
    std::memcpy(saved_engine, engine.globals, sizeof saved_engine);
    if (!FreeLibrary(engine.handle) || GetModuleHandleW(L"engine2.dll")) fail("engine2.dll stays");
  }
  if (!LoadLibraryW(copy.c_str())) fail("cannot load the reader");
  std::function<void()> load_engine;
  if (late) {
    load_engine = [&] {
      engine = load(modules + L"\\engine2.dll");
      std::memcpy(engine.globals, saved_engine, sizeof saved_engine);
    };
  }
  return world.run(work, load_engine);
}
