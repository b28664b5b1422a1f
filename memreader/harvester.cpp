/*
 * Runs the link to the sidecar one pass at a time. A pass makes a connection if there is none,
 * takes waiting stride commands, then reads the entity system and the server tick and sends the
 * messages that are due. The state between passes lives in the worker's Harvester, where a
 * negative sock means no connection. A failed receive or send drops the connection, and later
 * passes try again.
 */
#include "harvester.hpp"

#include "worker.hpp"

namespace plovik {

Harvester::Harvester() {
  signature.reserve(512);
  previous_signature.reserve(512);
  last_roster.reserve(1 << 16);
  commands.text.reserve(kMaxCommandText);
  out.reserve(1 << 16);
}

bool send_message(Platform& os, int sock, const std::string& message) {
  // The time-out covers the whole message, not each piece: after 1500 ms the next send_some gets
  // the 500 ms left. On false, part of the message may already be out, so callers close the
  // socket.
  uint64_t start = os.now_ms();
  size_t done = 0;
  while (done < message.size()) {
    uint64_t spent = os.now_ms() - start;
    if (spent >= kSendTimeoutMs) return false;
    long n = os.send_some(sock, message.data() + done, message.size() - done,
                          static_cast<unsigned>(kSendTimeoutMs - spent));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void build_opening(Worker& w, std::string& out) {
  if (!w.offsets.secret.empty()) out += "{\"secret\":\"" + w.offsets.secret + "\"}\n";
  build_hello(w, out);
}

void build_hello(Worker& w, std::string& out) {
  int32_t game_build = static_cast<int32_t>(
      read_or<uint32_t>(w.game, at(w.game.engine_base, w.game, kBuildNumber), 0));
  appendf(out, "{\"hello\":1,\"version\":%d,\"gameBuild\":%d,\"offsetsBuild\":%lld,\"missing\":",
          kLibraryVersion, game_build, static_cast<long long>(w.offsets.build()));
  append_json_string(out, w.offsets.missing.c_str());
  out += "}\n";
}

bool poll_commands(Worker& w) {
  Harvester& h = w.link;
  char buf[256];
  // At most 256 bytes are taken in a pass. 0 means nothing is waiting and the connection lives; a
  // negative result means it is lost.
  long n = w.os.receive_ready(h.sock, buf, sizeof buf);
  if (n == 0) return true;
  if (n < 0) return false;
  take_command_bytes(h.commands, std::string_view(buf, static_cast<size_t>(n)), [&](int stride) {
    h.stride = stride;
    log_line(w, "stride %d ticks", stride);
  });
  return true;
}

namespace {

// The sidecar makes a new secret each time it starts and writes it into our offsets file,
// so a sidecar started after us is told the one it expects.
void reread_secret(Worker& w) {
  // Only the secret is replaced; the offsets in use stay as they are. If the file cannot be read,
  // the old secret is kept.
  std::string text;
  if (w.offsets_path.empty() || !w.os.read_file(w.offsets_path, text)) return;
  Offsets fresh;
  parse_offsets(text, fresh);
  w.offsets.secret = std::move(fresh.secret);
}

bool try_connect(Worker& w) {
  Harvester& h = w.link;
  Platform& os = w.os;
  // The first attempt needs no wait. Later ones are spaced from the start of the last attempt, so
  // time spent connecting counts towards the 2000 ms.
  if (h.attempted && os.now_ms() - h.last_attempt < kRetryMs) return false;
  h.attempted = true;
  h.last_attempt = os.now_ms();
  int sock = os.connect_loopback(w.port, kConnectTimeoutMs);
  if (sock < 0) return false;
  reread_secret(w);
  h.out.clear();
  build_opening(w, h.out);
  if (!send_message(os, sock, h.out)) {
    os.close_socket(sock);
    return false;
  }
  h.sock = sock;
  log_line(w, "connected to harvester");
  h.last_tick = -1;
  // With this empty, the next roster check sends the roster even if it has not changed since the
  // old connection.
  h.last_roster.clear();
  return true;
}

void drop_connection(Worker& w) {
  w.os.close_socket(w.link.sock);
  w.link.sock = -1;
  log_line(w, "harvester connection lost");
}

// Sends the tick and roster messages the cadence calls for; false when a send failed.
bool send_due_messages(Worker& w, uint64_t es, int32_t tick) {
  Harvester& h = w.link;
  int count = collect_observers(w.game, w.scratch, es, h.observers, kMaxObservers);
  // The observers as text, such as "3:4:7;" for slot 3, mode 4, target 7, so that one string
  // comparison finds any change.
  h.signature.clear();
  for (int i = 0; i < count; ++i) {
    const ObserverEntry& o = h.observers[i];
    appendf(h.signature, "%d:%d:%d;", o.slot, o.mode, o.target);
  }
  bool same = h.signature == h.previous_signature;
  // Widened to 64 bits so the subtraction cannot overflow. A negative distance, when the tick
  // count has gone back, sends at once.
  int64_t distance = int64_t{tick} - int64_t{h.last_tick};
  // With stride 4 and last tick 100, ticks 101 to 103 are skipped while the observers stay the
  // same and 104 is sent. A change of observers sends at 101, but the same tick is not sent twice
  // in a row.
  bool skip = tick == h.last_tick || (same && distance >= 0 && distance < h.stride);
  if (!skip) {
    // 1 marks a change from an earlier, non-empty set of observers; the first set seen gives 0.
    int pov = !same && !h.previous_signature.empty() ? 1 : 0;
    h.out.clear();
    build_tick_message(w.game, w.scratch, h.out, es, tick, pov, h.observers, count);
    bool sent = send_message(w.os, h.sock, h.out);
    h.last_tick = tick;
    h.previous_signature.swap(h.signature);
    if (!sent) return false;
  }
  uint64_t now = w.os.now_ms();
  if (!h.roster_checked || now - h.last_roster_check >= kRosterMs) {
    h.roster_checked = true;
    h.last_roster_check = now;
    h.out.clear();
    build_roster(w.game, h.out, es);
    if (h.out != h.last_roster) {
      // Stored before the send is known to work: a failure drops the connection, and the next one
      // starts with this cleared.
      h.last_roster = h.out;
      if (!send_message(w.os, h.sock, h.out)) return false;
    }
  }
  return true;
}

}  // namespace

void connection_pass(Worker& w) {
  Harvester& h = w.link;
  Platform& os = w.os;
  if (h.sock < 0) {
    if (!try_connect(w)) {
      os.sleep_ms(20);
      return;
    }
    os.sleep_ms(20);
  }
  bool alive = poll_commands(w);
  const Game& g = w.game;
  uint64_t es = read_or<uint64_t>(g, at(g.client_base, g, kGameEntitySystem), 0);
  uint64_t client = read_or<uint64_t>(g, at(g.engine_base, g, kNetworkGameClient), 0);
  int32_t tick = -1;
  if (client != 0) {
    // An unreadable count becomes kNoHandle, which is -1 as a signed value, so the tick > 0 test
    // below sends nothing and keeps the connection.
    tick = static_cast<int32_t>(read_or<uint32_t>(g, at(client, g, kServerTickCount), kNoHandle));
  }
  if (!alive) {
    drop_connection(w);
  } else if (es != 0 && tick > 0 && !send_due_messages(w, es, tick)) {
    drop_connection(w);
  }
  os.sleep_ms(1);
}

}  // namespace plovik
