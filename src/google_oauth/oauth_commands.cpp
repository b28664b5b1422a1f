#include "google_oauth/oauth_commands.hpp"

#include "lib/dispatcher.hpp"

namespace mokrel {

void add_oauth_commands(Dispatcher& d) { (void)d; }

}  // namespace mokrel
