// The camera relay: rooms of camera slots, each owned by the operator who made it, and the
// signalling between a slot's publisher (the player's camera page) and its viewers (the
// production's camera tiles). The relay only passes messages; media goes peer to peer.
//
// Free of any transport: a connection is a PeerSink (send a text frame, close), and the
// server hands in what arrives on it. Everything runs on the server's one thread.
//
// Messages (JSON text frames):
//   in   {"type":"join","roomId","token","slot","role":"viewer"|"publisher"}   first, once
//   in   {"type":"signal","to":<peer id>,"data":{...}}                          then any number
//   out  {"type":"joined","peerId"}
//   out  {"type":"peer","event":"publisher-here"|"publisher-left","peerId"}    to viewers
//   out  {"type":"peer","event":"viewer-here"|"viewer-left","peerId"}          to the publisher
//   out  {"type":"signal","from":<peer id>,"data":{...}}
//   out  {"type":"error","error":<code>}    a refused join or a gone room closes the connection
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace account {

struct CameraSlot {
  std::string slot_id;  // 12 lower-case hexadecimal characters
  std::string label;
  std::string steamid;
};

struct CameraRoom {
  std::string id;
  std::string token;  // handed to the owner and carried in the players' links
  std::int64_t owner = 0;
  std::vector<CameraSlot> slots;
};

// {"slots": [...]} as a creation or an update sends it; "invalid_slots" when it is not one.
mokrel::Result<std::vector<CameraSlot>> parse_slots(const mokrel::Json& body);
// {roomId, token, slots}: the reply to a creation or an update.
mokrel::Json room_json(const CameraRoom& room);

struct PeerSink {
  std::function<void(std::string text)> send;
  std::function<void()> close;
};

class CameraRelay {
 public:
  using PeerId = std::string;
  // `random_hex(n)`: n random bytes as lower-case hex; room ids, tokens and peer ids.
  explicit CameraRelay(std::function<std::string(std::size_t)> random_hex);

  CameraRoom create_room(std::int64_t owner, std::vector<CameraSlot> slots);
  // The room with its new slots; none when `owner` has no room `id`. The peers of slots that
  // are gone are told and closed.
  std::optional<CameraRoom> update_room(std::int64_t owner, const std::string& id,
                                        std::vector<CameraSlot> slots);
  // False when `owner` has no room `id`. Every peer of the room is told and closed.
  bool delete_room(std::int64_t owner, const std::string& id);
  // True when the room exists and `token` is its token (compared in constant time).
  bool admits(const std::string& room_id, std::string_view token) const;
  // The same, and the room holds the slot.
  bool admits(const std::string& room_id, std::string_view token, const std::string& slot) const;
  // Every room gone, every peer closed.
  void clear();

  PeerId open(PeerSink sink);
  void message(const PeerId& peer, std::string_view text);
  // The connection ended (by either side); a no-op for a peer the relay already dropped.
  void closed(const PeerId& peer);
  // A peer that has not joined by now is told "join_timeout" and closed; true when it was.
  bool drop_unjoined(const PeerId& peer);

  std::size_t room_count() const { return rooms_.size(); }

 private:
  struct Peer {
    PeerSink sink;
    bool joined = false;
    bool publisher = false;
    std::string room;
    std::string slot;
  };
  struct SlotPeers {
    std::optional<PeerId> publisher;
    std::vector<PeerId> viewers;
  };

  void join(const PeerId& id, Peer& p, const mokrel::Json& m);
  void signal(const PeerId& id, const Peer& p, const mokrel::Json& m);
  void send(const PeerId& to, const mokrel::Json& m);
  // Tells the peer why, then drops and closes it (its slot's peers hear that it left).
  void refuse(const PeerId& id, std::string_view code);
  void leave(const PeerId& id);
  bool slot_exists(const CameraRoom& room, const std::string& slot) const;

  std::function<std::string(std::size_t)> random_hex_;
  std::map<std::string, CameraRoom> rooms_;
  std::map<PeerId, Peer> peers_;
  // By room id, then slot id.
  std::map<std::string, std::map<std::string, SlotPeers>> slots_;
};

}  // namespace account
