#pragma once

namespace mokrel {
class Dispatcher;
// Adds this module's native commands to the dispatcher.
void add_service_commands(Dispatcher& d);
}  // namespace mokrel
