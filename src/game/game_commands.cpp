#include "game/game_commands.hpp"

#include "lib/dispatcher.hpp"

namespace mokrel {

void add_game_commands(Dispatcher& d) { (void)d; }

}  // namespace mokrel
