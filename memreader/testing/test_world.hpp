// A fake game for core tests: a fake platform holding a game image, offsets parsed from
// that image's own offsets file, and the Game view over them.
#pragma once

#include <set>
#include <string>

#include "game_memory.hpp"
#include "base/plovik_offsets.hpp"
#include "testing/fake_platform.hpp"
#include "testing/game_image.hpp"

namespace plovik::testing {

struct TestWorld {
  explicit TestWorld(const std::set<std::string>& omit = {}, size_t arena = 4 << 20)
      : place(fake_placement(os.mem, arena)), img(os.mem, place) {
    parse_offsets(img.offsets_text(omit), off);
    game.os = &os;
    game.off = &off;
    game.client_base = place.client_base;
    game.engine_base = place.engine_base;
  }
  FakePlatform os;
  Placement place;
  GameImage img;
  Offsets off;
  Game game;
};

}  // namespace plovik::testing
