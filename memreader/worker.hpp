// The reader's worker: its start-up (log, command-line gate, offsets, the game's modules)
// and the endless connection loop that follows.
#pragma once

#include <cstdint>

#include "game_memory.hpp"
#include "harvester.hpp"
#include "messages.hpp"
#include "base/plovik_offsets.hpp"
#include "platform.hpp"

namespace plovik {

// Everything the worker thread owns.
struct Worker {
  explicit Worker(Platform& platform);
  Platform& os;
  bool log_on = false;
  Offsets offsets;
  std::string offsets_path;  // read again for its secret before every connection
  Game game;
  uint16_t port = kDefaultPort;
  Harvester link;
  MessageScratch scratch;
};

// One line in plovik.log: "HH:MM:SS.mmm " and the message.
void log_line(Worker& w, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The start-up sequence; false when the library stays dormant.
bool start_worker(Worker& w);

// Start-up, then the connection loop for the life of the process. Returns only when dormant.
void run_worker(Platform& os);

}  // namespace plovik
