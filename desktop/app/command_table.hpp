#pragma once

#include "app/dispatcher.hpp"

namespace mokrel {

// The dispatcher with every native command of the main process.
Dispatcher command_table();

}  // namespace mokrel
