/*
 * Keeps camera rooms in memory and passes signalling messages between the one publisher and the
 * viewers of each slot. rooms_ holds what the owners declared, peers_ the open connections, and
 * slots_ who has joined where. A connection starts with open, must send a valid join as its first
 * message, and may then signal the other side of its slot. It ends in leave, reached through
 * closed or through refuse, which also sends an error and closes the sink. Nothing here takes a
 * lock, so calls must not overlap.
 */
#include "camera_relay.hpp"

#include <sodium.h>

#include <algorithm>
#include <set>

#include "serverkit/network_json.hpp"

namespace account {

using Json = mokrel::Json;

namespace {

constexpr std::size_t kMaxSlots = 256;          // per room
// Counted with size(), so 64 letters of two bytes each already fill a label.
constexpr std::size_t kMaxLabel = 128;          // bytes
constexpr std::size_t kMaxViewersPerSlot = 16;  // tiles watching one camera

// Capital hex digits are refused: ids are compared byte by byte, so each must have a single
// spelling.
bool is_slot_id(const std::string& s) {
  return s.size() == 12 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_steamid(const std::string& s) {
  return !s.empty() && s.size() <= 20 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pointer leads into `o` and is good only while that Json lives unchanged.
const std::string* text_member(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// With `replace`, invalid UTF-8 from a peer is written as a replacement character; the default
// handler would throw.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// All or nothing: one bad entry refuses the whole list. An empty array is valid and gives a room
// without slots.
mokrel::Result<std::vector<CameraSlot>> parse_slots(const Json& body) {
  auto bad = mokrel::err("invalid_slots");
  if (!body.is_object()) return bad;
  auto list = body.find("slots");
  if (list == body.end() || !list->is_array() || list->size() > kMaxSlots) return bad;
  std::vector<CameraSlot> out;
  std::set<std::string> seen;
  for (const auto& s : *list) {
    if (!s.is_object()) return bad;
    const std::string* id = text_member(s, "slotId");
    const std::string* label = text_member(s, "label");
    const std::string* steamid = text_member(s, "steamid");
    // The insert stands last, so only well-formed ids enter `seen`. A repeated id is refused
    // because slots_ keys its peers by slot id.
    if (!id || !label || !steamid || !is_slot_id(*id) || label->size() > kMaxLabel ||
        !is_steamid(*steamid) || !seen.insert(*id).second)
      return bad;
    out.push_back({*id, *label, *steamid});
  }
  return out;
}

// Includes the token that admits() compares, so whoever receives this JSON can join the room.
Json room_json(const CameraRoom& room) {
  Json slots = Json::array();
  for (const auto& s : room.slots)
    slots.push_back({{"slotId", s.slot_id}, {"label", s.label}, {"steamid", s.steamid}});
  return Json{{"roomId", room.id}, {"token", room.token}, {"slots", slots}};
}

CameraRelay::CameraRelay(std::function<std::string(std::size_t)> random_hex)
    : random_hex_(std::move(random_hex)) {}

CameraRoom CameraRelay::create_room(std::int64_t owner, std::vector<CameraSlot> slots) {
  CameraRoom room{random_hex_(12), random_hex_(24), owner, std::move(slots)};
  // The caller gets a copy; later updates change only the one in rooms_.
  rooms_[room.id] = room;
  return room;
}

std::optional<CameraRoom> CameraRelay::update_room(std::int64_t owner, const std::string& id,
                                                   std::vector<CameraSlot> slots) {
  auto it = rooms_.find(id);
  // An unknown room and another owner's room give the same answer.
  if (it == rooms_.end() || it->second.owner != owner) return std::nullopt;
  it->second.slots = std::move(slots);
  // Peers are collected first and refused after the loop, because refuse leads to leave, which
  // erases entries from the very map being walked. Peers of a slot that remains stay connected,
  // even if its label changed.
  std::vector<PeerId> gone;
  auto held = slots_.find(id);
  if (held == slots_.end()) return it->second;
  for (const auto& [slot, peers] : held->second) {
    if (slot_exists(it->second, slot)) continue;
    if (peers.publisher) gone.push_back(*peers.publisher);
    gone.insert(gone.end(), peers.viewers.begin(), peers.viewers.end());
  }
  for (const auto& p : gone) refuse(p, "slot_removed");
  return it->second;
}

bool CameraRelay::delete_room(std::int64_t owner, const std::string& id) {
  auto it = rooms_.find(id);
  if (it == rooms_.end() || it->second.owner != owner) return false;
  rooms_.erase(it);
  auto held = slots_.find(id);
  if (held == slots_.end()) return true;
  std::vector<PeerId> gone;
  for (const auto& [slot, peers] : held->second) {
    if (peers.publisher) gone.push_back(*peers.publisher);
    gone.insert(gone.end(), peers.viewers.begin(), peers.viewers.end());
  }
  // Dropped together: nobody in the room hears of the others leaving.
  slots_.erase(held);
  // With the slots_ entry gone, leave removes each peer and stops before it notifies others.
  for (const auto& p : gone) refuse(p, "room_closed");
  return true;
}

bool CameraRelay::admits(const std::string& room_id, std::string_view token) const {
  auto it = rooms_.find(room_id);
  if (it == rooms_.end()) return false;
  const std::string& want = it->second.token;
  // The lengths must match first, since sodium_memcmp reads the same number of bytes from both.
  // Its running time does not depend on where they differ.
  return token.size() == want.size() && sodium_memcmp(token.data(), want.data(), want.size()) == 0;
}

bool CameraRelay::admits(const std::string& room_id, std::string_view token,
                         const std::string& slot) const {
  // at() cannot throw here, as && reaches it only once the room is known to exist.
  return admits(room_id, token) && slot_exists(rooms_.at(room_id), slot);
}

// The ids are copied because refuse removes entries from peers_. That map is not cleared up front:
// refuse still needs each sink to send the error and close.
void CameraRelay::clear() {
  std::vector<PeerId> all;
  for (const auto& [id, p] : peers_) all.push_back(id);
  rooms_.clear();
  slots_.clear();
  for (const auto& p : all) refuse(p, "room_closed");
}

CameraRelay::PeerId CameraRelay::open(PeerSink sink) {
  PeerId id = random_hex_(8);
  peers_[id].sink = std::move(sink);
  return id;
}

// Returns false and does nothing if the peer has joined or is gone, so a timer may fire late.
bool CameraRelay::drop_unjoined(const PeerId& id) {
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.joined) return false;
  refuse(id, "join_timeout");
  return true;
}

bool CameraRelay::slot_exists(const CameraRoom& room, const std::string& slot) const {
  return std::any_of(room.slots.begin(), room.slots.end(),
                     [&](const CameraSlot& s) { return s.slot_id == slot; });
}

// A message to a peer that has already left is dropped silently.
void CameraRelay::send(const PeerId& to, const Json& m) {
  auto it = peers_.find(to);
  if (it != peers_.end() && it->second.sink.send) it->second.sink.send(dump(m));
}

// Before the join, any other message ends the connection. Afterwards a malformed or unknown
// message only gets an error reply, while a vanished room or slot or a wrong token still ends it.
void CameraRelay::message(const PeerId& id, std::string_view text) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& p = it->second;
  Json m = serverkit::parse_network_json(text);
  const std::string* type = m.is_object() ? text_member(m, "type") : nullptr;
  if (!p.joined) {
    if (!type || *type != "join") return refuse(id, "join_first");
    return join(id, p, m);
  }
  // Every message is checked against the room as it is now: a room that was deleted, or a
  // slot that was removed, admits nobody any more. A message that carries a token must carry
  // the room's own.
  auto room = rooms_.find(p.room);
  if (room == rooms_.end()) return refuse(id, "room_closed");
  if (!slot_exists(room->second, p.slot)) return refuse(id, "slot_removed");
  if (m.is_object() && m.contains("token")) {
    const std::string* token = text_member(m, "token");
    if (!token || !admits(p.room, *token)) return refuse(id, "invalid_room_or_token");
  }
  if (!type) return send(id, {{"type", "error"}, {"error", "invalid_message"}});
  if (*type == "signal") return signal(id, p, m);
  if (*type == "join") return send(id, {{"type", "error"}, {"error", "already_joined"}});
  send(id, {{"type", "error"}, {"error", "unknown_type"}});
}

void CameraRelay::join(const PeerId& id, Peer& p, const Json& m) {
  const std::string* room_id = text_member(m, "roomId");
  const std::string* token = text_member(m, "token");
  const std::string* slot = text_member(m, "slot");
  const std::string* role = text_member(m, "role");
  // An unknown room and a wrong token get the same code, so the reply does not tell which rooms
  // exist.
  if (!room_id || !token || !admits(*room_id, *token)) return refuse(id, "invalid_room_or_token");
  if (!slot || !slot_exists(rooms_.at(*room_id), *slot)) return refuse(id, "slot_not_found");
  if (!role || (*role != "viewer" && *role != "publisher")) return refuse(id, "invalid_role");
  SlotPeers& sp = slots_[*room_id][*slot];
  bool publisher = *role == "publisher";
  if (!publisher && sp.viewers.size() >= kMaxViewersPerSlot) return refuse(id, "slot_full");
  // A publisher that comes again (a reloaded page) takes over from its older connection.
  if (publisher && sp.publisher) refuse(*sp.publisher, "replaced");
  // Set only after every check, so leave treats a refused join as a peer that was in no slot.
  p.joined = true;
  p.publisher = publisher;
  p.room = *room_id;
  p.slot = *slot;
  send(id, {{"type", "joined"}, {"peerId", id}});
  // Looked up again: refusing the older publisher can erase a slot entry without viewers, and `sp`
  // would then refer to nothing.
  SlotPeers& now = slots_[p.room][p.slot];
  if (publisher) {
    now.publisher = id;
    // Both sides hear of each other: three waiting viewers mean three messages to them and three
    // to the publisher.
    for (const auto& v : now.viewers) {
      send(v, {{"type", "peer"}, {"event", "publisher-here"}, {"peerId", id}});
      send(id, {{"type", "peer"}, {"event", "viewer-here"}, {"peerId", v}});
    }
  } else {
    now.viewers.push_back(id);
    if (now.publisher) {
      send(id, {{"type", "peer"}, {"event", "publisher-here"}, {"peerId", *now.publisher}});
      send(*now.publisher, {{"type", "peer"}, {"event", "viewer-here"}, {"peerId", id}});
    }
  }
}

void CameraRelay::signal(const PeerId& id, const Peer& p, const Json& m) {
  const std::string* to = text_member(m, "to");
  auto data = m.find("data");
  if (!to || data == m.end() || !data->is_object())
    return send(id, {{"type", "error"}, {"error", "invalid_message"}});
  // Only between a slot's publisher and that slot's viewers, never across slots or rooms.
  auto target = peers_.find(*to);
  // The differing `publisher` flags ensure one end publishes and the other views; two viewers
  // cannot reach each other.
  bool reachable = target != peers_.end() && target->second.joined &&
                   target->second.room == p.room && target->second.slot == p.slot &&
                   target->second.publisher != p.publisher;
  if (!reachable) return send(id, {{"type", "error"}, {"error", "peer_not_found"}});
  // `data` is passed on unread, and `from` is the sender's id as known here, not one taken from
  // the message.
  send(*to, {{"type", "signal"}, {"from", id}, {"data", *data}});
}

void CameraRelay::refuse(const PeerId& id, std::string_view code) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  send(id, {{"type", "error"}, {"error", code}});
  // The error goes out first, while send can still find the peer. The sink is copied because leave
  // erases its owner, and close comes last, so a call to closed that it sets off finds nothing
  // left to do.
  PeerSink sink = it->second.sink;
  leave(id);
  if (sink.close) sink.close();
}

void CameraRelay::closed(const PeerId& id) { leave(id); }

void CameraRelay::leave(const PeerId& id) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  // Moved out before the erase, since room, slot and role are needed below.
  Peer p = std::move(it->second);
  peers_.erase(it);
  if (!p.joined) return;
  auto room = slots_.find(p.room);
  if (room == slots_.end()) return;
  auto slot = room->second.find(p.slot);
  if (slot == room->second.end()) return;
  SlotPeers& sp = slot->second;
  if (p.publisher) {
    if (sp.publisher == id) {
      sp.publisher.reset();
      for (const auto& v : sp.viewers)
        send(v, {{"type", "peer"}, {"event", "publisher-left"}, {"peerId", id}});
    }
  } else {
    sp.viewers.erase(std::remove(sp.viewers.begin(), sp.viewers.end(), id), sp.viewers.end());
    if (sp.publisher)
      send(*sp.publisher, {{"type", "peer"}, {"event", "viewer-left"}, {"peerId", id}});
  }
  // Empty entries are removed from the inside out, and `sp` must not be used after this. The room
  // stays in rooms_, so peers can join again.
  if (!sp.publisher && sp.viewers.empty()) room->second.erase(slot);
  if (room->second.empty()) slots_.erase(room);
}

}  // namespace account
