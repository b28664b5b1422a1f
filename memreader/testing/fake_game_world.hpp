// The game inside a fake game process, the same on every system: two players and a caster
// watching the first, laid out in the process's own memory around the globals of the two
// stand-in modules. The process's own main loads those modules and the reader; this part
// writes the offsets file, advances the server tick and follows the test's control lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "testing/game_image.hpp"

namespace plovik::testing {

// A stand-in module as loaded: its base and its exported globals.
struct LoadedModule {
  uint64_t base = 0;
  uint8_t* globals = nullptr;
};
constexpr size_t kModuleGlobalsSize = 4096;

// The work folder's file into which the test appends control lines:
//   target <slot>   the caster switches to the pawn of player 1 or 2
//   load engine2    engine2.dll, held back at start ("late"), is loaded now
//   quit            the process ends with code 0
constexpr const char* kControlFile = "control";

class FakeGameWorld {
 public:
  FakeGameWorld(LoadedModule client, LoadedModule engine);
  FakeGameWorld(const FakeGameWorld&) = delete;
  FakeGameWorld& operator=(const FakeGameWorld&) = delete;

  // Writes "plovik.offsets" for this image into the folder; false when it cannot.
  bool write_offsets(const std::filesystem::path& dir, int port) const;
  // Advances the server tick every 4 ms and takes the control lines of `dir`'s control
  // file as they arrive; returns the exit code on "quit". "load engine2" calls `load_engine`.
  int run(const std::filesystem::path& dir, std::function<void()> load_engine);

 private:
  void take(const std::string& line);

  std::unique_ptr<uint8_t[]> arena_;
  MemoryMap mem_;
  std::unique_ptr<GameImage> img_;
  PlayerIds players_[2];
  uint64_t caster_services_ = 0;
  std::function<void()> load_engine_;
  bool quit_ = false;
};

}  // namespace plovik::testing
