/*
 * Registers no commands: add_service_commands leaves the dispatcher unchanged.
 */
#include "services/service_commands.hpp"

#include "lib/dispatcher.hpp"

namespace mokrel {

void add_service_commands(Dispatcher& d) { (void)d; }

}  // namespace mokrel
