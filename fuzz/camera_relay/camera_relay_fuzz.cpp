// Peers of the camera relay, one line an event: "<peer digit><op><rest>", op `o` opens the
// peer's connection, `c` ends it, `m` sends <rest> as a message, `u` replaces the room's slots
// with <rest> (a {"slots"} body), `d` ends the room and makes a new one. In messages, $ROOM,
// $TOKEN and $P0..$P3 stand for the room's id, its token and the peers' ids. Every frame the
// relay sends is a JSON object with a text `type`; nothing crashes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "camera_relay.hpp"

namespace {

using account::CameraRelay;
using mokrel::Json;

struct World {
  int next = 0;
  CameraRelay relay{[this](std::size_t bytes) {
    std::string s = std::to_string(++next);
    return std::string(bytes * 2 > s.size() ? bytes * 2 - s.size() : 0, '0') + s;
  }};
  account::CameraRoom room;
  std::array<std::string, 4> peers;
  std::array<std::shared_ptr<bool>, 4> open{};

  World() { make_room(); }
  void make_room() {
    room = relay.create_room(1, {{"aaaaaaaaaaa1", "alpha", "7"}, {"bbbbbbbbbbb2", "bravo", "8"}});
  }
  void reset() {
    relay.clear();
    for (auto& o : open) o.reset();
    make_room();
  }
  void open_peer(int i) {
    if (open[i]) relay.closed(peers[i]);
    auto alive = std::make_shared<bool>(true);
    open[i] = alive;
    peers[i] = relay.open({[](std::string text) {
                             auto j = Json::parse(text, nullptr, false);
                             if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
                               __builtin_trap();
                           },
                           [alive] { *alive = false; }});
  }
  std::string expand(std::string s) const {
    auto put = [&](const std::string& key, const std::string& value) {
      for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
        s.replace(at, key.size(), value);
    };
    put("$ROOM", room.id);
    put("$TOKEN", room.token);
    for (int i = 0; i < 4; ++i) put("$P" + std::to_string(i), peers[i]);
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  world.reset();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (!in.empty()) {
    auto nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    if (line.size() < 2) continue;
    int i = static_cast<unsigned char>(line[0]) % 4;
    std::string rest(line.substr(2));
    switch (line[1]) {
      case 'o':
        world.open_peer(i);
        break;
      case 'c':
        if (world.open[i]) world.relay.closed(world.peers[i]);
        world.open[i].reset();
        break;
      case 'm':
        if (world.open[i]) world.relay.message(world.peers[i], world.expand(rest));
        break;
      case 'u':
        if (auto slots = account::parse_slots(Json::parse(rest, nullptr, false)))
          world.relay.update_room(1, world.room.id, std::move(*slots));
        break;
      case 'd':
        world.relay.delete_room(1, world.room.id);
        world.make_room();
        break;
      default:
        break;
    }
  }
  return 0;
}
