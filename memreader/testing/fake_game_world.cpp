/*
 * Lays a two-player match with a caster into the process's own memory and keeps it changing while
 * the reader looks on. The constructor maps the arena and both modules' globals and builds the
 * image over them. run() then loops, storing the tick and handing each finished control line to
 * take(), which shares the quit flag and the pending engine load with it.
 */
#include "testing/fake_game_world.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <utility>

namespace plovik::testing {
namespace {

constexpr size_t kArenaSize = 8 << 20;

// The game's threads write while the reader reads: one whole word at a time.
template <class T>
void store(MemoryMap& mem, uint64_t address, T v) {
  std::atomic_ref<T>(*reinterpret_cast<T*>(mem.find(address, sizeof(T))))
      .store(v, std::memory_order_relaxed);
}

}  // namespace

FakeGameWorld::FakeGameWorld(LoadedModule client, LoadedModule engine)
    : arena_(new uint8_t[kArenaSize]()) {
  Placement place;
  place.arena = reinterpret_cast<uint64_t>(arena_.get());
  place.arena_size = kArenaSize;
  place.client_base = client.base;
  place.client_globals = reinterpret_cast<uint64_t>(client.globals);
  place.engine_base = engine.base;
  place.engine_globals = reinterpret_cast<uint64_t>(engine.globals);
  // The views have to be in place before GameImage is built, because its constructor already
  // allocates and writes through the map.
  mem_.add_view(place.arena, arena_.get(), kArenaSize);
  mem_.add_view(place.client_globals, client.globals, kModuleGlobalsSize);
  mem_.add_view(place.engine_globals, engine.globals, kModuleGlobalsSize);
  img_ = std::make_unique<GameImage>(mem_, place);
  GameImage& img = *img_;
  img.set_build(14100);
  img.set_tick(100);

  PlayerSpec one;
  one.name = "alpha";
  one.pawn = PawnSpec{};
  players_[0] = img.add_player(1, one);
  PlayerSpec two = one;
  two.name = "bravo";
  two.team = 3;
  players_[1] = img.add_player(2, two);
  ObserverSpec caster;
  caster.slot = 5;
  // The players come first because the target needs a pawn index: the first pawn gets 100, so its
  // handle is 100 | (5 << 15) = 163940.
  caster.target = GameImage::handle(players_[0].pawn_index);
  caster_services_ = img.add_observer(caster);
  img.game_rules();
}

bool FakeGameWorld::write_offsets(const std::filesystem::path& dir, int port) const {
  std::ofstream f(dir / "plovik.offsets", std::ios::binary);
  f << img_->offsets_text({}, 14070, port);
  return static_cast<bool>(f.flush());
}

void FakeGameWorld::take(const std::string& line) {
  if (line == "quit") quit_ = true;
  // The exchange empties load_engine_ before the call, so a repeated line does nothing.
  if (line == "load engine2" && load_engine_) std::exchange(load_engine_, nullptr)();
  for (int slot : {1, 2}) {
    if (line == "target " + std::to_string(slot)) {
      store(mem_, img_->field(caster_services_, kObserverTarget),
            GameImage::handle(players_[slot - 1].pawn_index));
    }
  }
}

int FakeGameWorld::run(const std::filesystem::path& dir, std::function<void()> load_engine) {
  load_engine_ = std::move(load_engine);
  uint64_t tick_at = img_->network_client + field_offset(kServerTickCount);
  std::filesystem::path control = dir / kControlFile;
  std::streamoff taken = 0;  // bytes of the control file already handled
  for (int32_t t = 100; !quit_; ++t) {
    store(mem_, tick_at, t);
    std::ifstream f(control, std::ios::binary);
    if (f && f.seekg(taken)) {
      // A last line still without its line feed sets eof; it is not counted in `taken`, so the
      // next pass reads it again from its start.
      for (std::string line; std::getline(f, line) && !f.eof();) {
        // The 1 is the line feed: "quit" moves the offset by 5.
        taken += static_cast<std::streamoff>(line.size()) + 1;
        take(line);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return 0;
}

}  // namespace plovik::testing
