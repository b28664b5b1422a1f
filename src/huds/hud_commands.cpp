#include "huds/hud_commands.hpp"

#include "lib/dispatcher.hpp"

namespace mokrel {

void add_hud_commands(Dispatcher& d) { (void)d; }

}  // namespace mokrel
