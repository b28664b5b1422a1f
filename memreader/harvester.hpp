// The link to the sidecar's harvester: one TCP connection on loopback, a hello on every new
// connection, stride commands coming back, and the cadence of tick and roster messages.
#pragma once

#include <cstdint>
#include <string>

#include "commands.hpp"
#include "messages.hpp"
#include "platform.hpp"

namespace plovik {

struct Worker;

constexpr int kLibraryVersion = 1;
constexpr uint64_t kRetryMs = 2000;
constexpr uint64_t kRosterMs = 2000;
constexpr unsigned kConnectTimeoutMs = 2000;
constexpr unsigned kSendTimeoutMs = 2000;
constexpr int32_t kStartStride = 4;

struct Harvester {
  int sock = -1;
  bool attempted = false;
  uint64_t last_attempt = 0;
  int32_t stride = kStartStride;
  int32_t last_tick = -1;
  std::string signature;
  std::string previous_signature;
  std::string last_roster;
  bool roster_checked = false;
  uint64_t last_roster_check = 0;
  CommandText commands;
  std::string out;
  ObserverEntry observers[kMaxObservers];

  Harvester();
};

// One pass of the connection loop: connects when there is no connection, then reads the
// commands and the game and sends what the cadence calls for.
void connection_pass(Worker& w);
// Takes waiting command bytes; false when the connection is lost.
bool poll_commands(Worker& w);
void build_hello(Worker& w, std::string& out);
// What a new connection starts with: the secret line when the offsets give one, then the hello.
void build_opening(Worker& w, std::string& out);
// Sends the whole message within the send time-out.
bool send_message(Platform& os, int sock, const std::string& message);

}  // namespace plovik
