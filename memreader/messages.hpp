// The newline-delimited JSON messages sent to the harvester: the tick message with its
// players, observers, bomb, grenades and round, and the roster message.
#pragma once

#include <cstdint>
#include <string>

#include "game_memory.hpp"
#include "json_text.hpp"

namespace plovik {

// Appends one printf fragment (for the rare, small messages); a fragment of 512 characters or
// more is dropped whole.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A float as printed in messages: widened to double; a non-finite value prints as 0.
double shown(float f);

struct ObserverEntry {
  int32_t slot = 0;
  int32_t mode = 0;
  int32_t target = 0;  // entity index, 0 for none
  uint64_t pawn = 0;
};

constexpr int kMaxObservers = 8;

// Working storage reused from one message to the next.
struct MessageScratch {
  int32_t slot_of_entity[kMaxEntityIndex + 1];
  // Entries the last players array set; clearing them empties the whole table.
  uint16_t filled[64];
  int filled_count = 0;
  void clear_slots();
  std::string smokes, fires, others;
  IdentityChunk chunk;
  bool chunk_of_players = false;  // chunk holds the first chunk, loaded by append_players
  MessageScratch();
};

// The spectators that observe through a pawn, in slot order; reads the slots' records into
// the scratch's chunk.
int collect_observers(const Game& g, MessageScratch& scratch, uint64_t entity_system,
                      ObserverEntry* entries, int max);
void build_tick_message(const Game& g, MessageScratch& scratch, std::string& out,
                        uint64_t entity_system, int32_t tick, int pov,
                        const ObserverEntry* observers, int count);
void build_roster(const Game& g, std::string& out, uint64_t entity_system);

// Members of the tick message, in the order build_tick_message writes them.
void append_players(const Game& g, MessageScratch& scratch, std::string& out,
                    uint64_t entity_system);
void append_c4(const Game& g, std::string& out);
void append_grenades(const Game& g, MessageScratch& scratch, std::string& out,
                     uint64_t entity_system);
void append_round(const Game& g, std::string& out);

}  // namespace plovik
