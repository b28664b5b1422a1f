/*
 * Drives the camera relay through its public calls, with in-memory wires in place of sockets and a
 * counter in place of random ids, so each run yields the same ids. The fixture opens a peer, sends
 * it a join and takes the "joined" reply off its queue, which leaves a test with only the events
 * that follow. Messages reach a wire's queue during the relay call itself, so a test can check the
 * queue right after the call. The cases cover slot parsing, introductions and signals, refusals,
 * replaced publishers, room ownership and the join timeout.
 */
#include "camera_relay.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace account {
namespace {

using mokrel::Json;

// A relay with counted ids, and peers that keep what reached them.
class Relay : public ::testing::Test {
 protected:
  // The test's end of one connection: the sink appends parsed frames to `in`, oldest first, and
  // `closed` records that the relay closed the connection, not that the test did.
  struct Wire {
    std::deque<Json> in;
    bool closed = false;
    CameraRelay::PeerId id;
  };

  // One counter serves room ids, tokens and peer ids, so no two of them are equal within a test.
  // The number is padded with zeros to two characters per byte: the third call with 4 bytes gives
  // "00000003".
  CameraRelay relay_{[n = 0](std::size_t bytes) mutable {
    std::string s = std::to_string(++n);
    return std::string(bytes * 2 - s.size(), '0') + s;
  }};

  std::shared_ptr<Wire> connect() {
    auto w = std::make_shared<Wire>();
    // The relay keeps the sink, so the sink holds the wire weakly: once a test lets go of a wire,
    // later frames to it are dropped instead of keeping it alive.
    std::weak_ptr<Wire> weak = w;
    w->id = relay_.open({[weak](std::string text) {
                           if (auto p = weak.lock()) p->in.push_back(Json::parse(text));
                         },
                         [weak] {
                           if (auto p = weak.lock()) p->closed = true;
                         }});
    return w;
  }
  void say(const std::shared_ptr<Wire>& w, const Json& m) { relay_.message(w->id, m.dump()); }
  // Expects the join to succeed. Refused joins have to go through connect() and say(), as the
  // first reply must be "joined" here.
  std::shared_ptr<Wire> join(const CameraRoom& room, const std::string& slot, const char* role) {
    auto w = connect();
    say(w, {{"type", "join"},
            {"roomId", room.id},
            {"token", room.token},
            {"slot", slot},
            {"role", role}});
    EXPECT_FALSE(w->in.empty());
    // EXPECT does not end the function, and front() on an empty deque is undefined, hence the
    // second check.
    if (!w->in.empty()) {
      EXPECT_EQ(w->in.front()["type"], "joined") << w->in.front();
      // Only the "joined" reply is taken off. An event sent during the same join, such as
      // "publisher-here", stays in the queue for the test to see.
      w->in.pop_front();
    }
    return w;
  }
  static Json signal_to(const CameraRelay::PeerId& to, Json data) {
    return {{"type", "signal"}, {"to", to}, {"data", std::move(data)}};
  }
  static Json peer_event(const char* event, const CameraRelay::PeerId& id) {
    return {{"type", "peer"}, {"event", event}, {"peerId", id}};
  }
  static Json error(const char* code) { return {{"type", "error"}, {"error", code}}; }

  // Every room gets the same two slot ids, so tests with several rooms show that a slot is found
  // by its room as well as its id.
  CameraRoom room(std::int64_t owner = 1) {
    return relay_.create_room(owner, {{"aaaaaaaaaaa1", "alpha", "76561198000000001"},
                                      {"bbbbbbbbbbb2", "bravo kid", "76561198000000002"}});
  }
};

TEST(CameraSlots, ParsedOnlyWhenWellFormed) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"slots":[]})", true},
      {R"({"slots":[{"slotId":"0a1b2c3d4e5f","label":"s1mple fan","steamid":"76561198000000001"}]})",
       true},
      {R"({"slots":[{"slotId":"0a1b2c3d4e5f","label":"","steamid":"7"}]})", true},
      {R"({})", false},
      {R"({"slots":{}})", false},
      {R"({"slots":[{"slotId":"0A1B2C3D4E5F","label":"x","steamid":"7"}]})", false},  // upper case
      {R"({"slots":[{"slotId":"0a1b2c3d4e5","label":"x","steamid":"7"}]})", false},   // 11 digits
      {R"({"slots":[{"slotId":"0a1b2c3d4e5f","label":"x","steamid":"STEAM_1"}]})", false},
      {R"({"slots":[{"slotId":"0a1b2c3d4e5f","steamid":"7"}]})", false},  // no label
      {R"({"slots":[{"slotId":"0a1b2c3d4e5f","label":"x","steamid":"7"},
                    {"slotId":"0a1b2c3d4e5f","label":"y","steamid":"8"}]})",
       false},  // same slot twice
  };
  // The body is streamed into the failure message, since the loop would otherwise not show which
  // case failed. An empty slot list and an empty label are both accepted, while a missing label is
  // not.
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<bool>(parse_slots(Json::parse(c.body))), c.ok) << c.body;
}

TEST_F(Relay, JoinNamesEachSideToTheOtherAndForwardsSignals) {
  CameraRoom r = room();
  auto viewer = join(r, "aaaaaaaaaaa1", "viewer");
  EXPECT_TRUE(viewer->in.empty());  // nobody publishes yet
  // The publisher's join sends one event each way: the waiting viewer learns the publisher's peer
  // id and the publisher learns the viewer's. Each side needs the other's id to address a signal.
  auto pub = join(r, "aaaaaaaaaaa1", "publisher");
  ASSERT_EQ(viewer->in.size(), 1u);
  EXPECT_EQ(viewer->in[0], peer_event("publisher-here", pub->id));
  ASSERT_EQ(pub->in.size(), 1u);
  EXPECT_EQ(pub->in[0], peer_event("viewer-here", viewer->id));
  // A viewer that comes later hears of the publisher at once.
  auto late = join(r, "aaaaaaaaaaa1", "viewer");
  EXPECT_EQ(late->in.front(), peer_event("publisher-here", pub->id));
  EXPECT_EQ(pub->in.back(), peer_event("viewer-here", late->id));

  say(pub, signal_to(viewer->id, {{"sdp", {{"type", "offer"}, {"sdp", "v=0"}}}}));
  EXPECT_EQ(viewer->in.back(), Json({{"type", "signal"},
                                     {"from", pub->id},
                                     {"data", {{"sdp", {{"type", "offer"}, {"sdp", "v=0"}}}}}}));
  // The one message is still the "publisher-here" from its own join, so the offer to the first
  // viewer did not reach this one.
  EXPECT_EQ(late->in.size(), 1u);  // addressed to one viewer only
  say(viewer,
      signal_to(pub->id,
                {{"candidate", {{"candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"}}}}));
  EXPECT_EQ(pub->in.back()["from"], viewer->id);
  EXPECT_EQ(pub->in.back()["data"]["candidate"]["candidate"],
            "candidate:1 1 udp 1 127.0.0.1 5000 typ host");
}

TEST_F(Relay, SignalsStayInsideTheirRoomAndSlot) {
  CameraRoom r1 = room(), r2 = room();
  auto pub_a = join(r1, "aaaaaaaaaaa1", "publisher");
  auto viewer_b = join(r1, "bbbbbbbbbbb2", "viewer");  // same room, other slot
  auto viewer_a = join(r1, "aaaaaaaaaaa1", "viewer");
  auto other = join(r2, "aaaaaaaaaaa1", "viewer");  // same slot id, other room
  pub_a->in.clear();
  // Peers that must not reach each other: across rooms, across slots in both directions, a viewer
  // addressing itself, and an id that no peer has. All five get the same error code.
  struct Case {
    std::shared_ptr<Wire> from;
    CameraRelay::PeerId to;
  } cases[] = {
      {other, pub_a->id},       {viewer_b, pub_a->id},      {pub_a, viewer_b->id},
      {viewer_a, viewer_a->id}, {viewer_a, "unknown-peer"},
  };
  for (auto& c : cases) {
    c.from->in.clear();
    say(c.from, signal_to(c.to, {{"sdp", "x"}}));
    ASSERT_EQ(c.from->in.size(), 1u);
    EXPECT_EQ(c.from->in[0], error("peer_not_found"));
    // A signal that finds no peer costs the sender only an error reply; the connection stays open,
    // unlike after a refused join.
    EXPECT_FALSE(c.from->closed);
  }
  for (const auto& w : {pub_a, viewer_b, viewer_a, other})
    for (const auto& m : w->in) EXPECT_NE(m["type"], "signal") << m;
  pub_a->in.clear();
  // A signal without an object for its data is no signal.
  say(viewer_a, {{"type", "signal"}, {"to", pub_a->id}, {"data", "offer"}});
  EXPECT_EQ(viewer_a->in.back(), error("invalid_message"));
  EXPECT_TRUE(pub_a->in.empty());
}

TEST_F(Relay, AWrongRoomTokenSlotOrRoleIsRefusedAndClosed) {
  CameraRoom r = room(), other = room();
  // Each join case spoils one field and keeps the others right, so the error code shows which
  // check refused it. The token with an extra "x" shows that a matching beginning is not enough,
  // and an unknown room gets the same code as a wrong token.
  struct Case {
    Json join;
    const char* error;
  } cases[] = {
      {{{"type", "join"},
        {"roomId", r.id},
        {"token", other.token},
        {"slot", "aaaaaaaaaaa1"},
        {"role", "viewer"}},
       "invalid_room_or_token"},
      {{{"type", "join"},
        {"roomId", r.id},
        {"token", r.token + "x"},
        {"slot", "aaaaaaaaaaa1"},
        {"role", "viewer"}},
       "invalid_room_or_token"},
      {{{"type", "join"},
        {"roomId", "nope"},
        {"token", r.token},
        {"slot", "aaaaaaaaaaa1"},
        {"role", "viewer"}},
       "invalid_room_or_token"},
      {{{"type", "join"}, {"roomId", r.id}, {"slot", "aaaaaaaaaaa1"}, {"role", "viewer"}},
       "invalid_room_or_token"},
      {{{"type", "join"},
        {"roomId", r.id},
        {"token", r.token},
        {"slot", "cccccccccccc"},
        {"role", "viewer"}},
       "slot_not_found"},
      {{{"type", "join"},
        {"roomId", r.id},
        {"token", r.token},
        {"slot", "aaaaaaaaaaa1"},
        {"role", "admin"}},
       "invalid_role"},
      {signal_to("x", {{"sdp", "x"}}), "join_first"},
      {Json("not an object"), "join_first"},
  };
  for (auto& c : cases) {
    auto w = connect();
    say(w, c.join);
    ASSERT_EQ(w->in.size(), 1u) << c.join;
    EXPECT_EQ(w->in[0], error(c.error)) << c.join;
    EXPECT_TRUE(w->closed) << c.join;
    say(w, c.join);  // a refused peer is gone: nothing more reaches it
    EXPECT_EQ(w->in.size(), 1u);
  }
  // Text that is no JSON at all, before the join.
  auto w = connect();
  // Goes to the relay directly, because say() can only send what a Json value dumps to.
  relay_.message(w->id, "{not json");
  EXPECT_TRUE(w->closed);

  // After the join every message is checked again: a token it carries must be the room's.
  auto viewer = join(r, "aaaaaaaaaaa1", "viewer");
  // The target "x" does not exist either, yet the reply is about the token: the token is checked
  // before the peer is looked up, and a wrong one closes a viewer that had already joined.
  say(viewer, {{"type", "signal"}, {"to", "x"}, {"data", Json::object()}, {"token", other.token}});
  EXPECT_EQ(viewer->in.back(), error("invalid_room_or_token"));
  EXPECT_TRUE(viewer->closed);
}

TEST_F(Relay, APublisherLeavingTellsTheViewersAndAReturningOneTakesOver) {
  CameraRoom r = room();
  auto v1 = join(r, "aaaaaaaaaaa1", "viewer");
  auto v2 = join(r, "aaaaaaaaaaa1", "viewer");
  auto elsewhere = join(r, "bbbbbbbbbbb2", "viewer");
  auto pub = join(r, "aaaaaaaaaaa1", "publisher");
  // Drops the "publisher-here" events, so that the comparisons below can demand exactly one
  // message in each queue.
  v1->in.clear();
  v2->in.clear();
  // Stands for the transport reporting that the connection ended.
  relay_.closed(pub->id);
  EXPECT_EQ(v1->in, std::deque<Json>{peer_event("publisher-left", pub->id)});
  EXPECT_EQ(v2->in, std::deque<Json>{peer_event("publisher-left", pub->id)});
  EXPECT_TRUE(elsewhere->in.empty());

  // The player reloads the page: the new connection takes the slot and the old one is closed.
  auto again = join(r, "aaaaaaaaaaa1", "publisher");
  // Joins while `again` is still connected. A slot has one publisher at a time, and the latest one
  // wins.
  auto third = join(r, "aaaaaaaaaaa1", "publisher");
  EXPECT_EQ(again->in.back(), error("replaced"));
  EXPECT_TRUE(again->closed);
  // Viewers end on the new publisher's id, so whatever they were told about the old one came
  // before it.
  EXPECT_EQ(v1->in.back(), peer_event("publisher-here", third->id));
  // A viewer leaving is told to the publisher.
  relay_.closed(v2->id);
  EXPECT_EQ(third->in.back(), peer_event("viewer-left", v2->id));
}

TEST_F(Relay, RoomsBelongToTheirOwnerAndTheirChangesReachThePeers) {
  CameraRoom r = room(1);
  auto pub_a = join(r, "aaaaaaaaaaa1", "publisher");
  auto viewer_b = join(r, "bbbbbbbbbbb2", "viewer");
  // Had the wrong owner's empty list been taken, both slots would be gone; the admits() check
  // below shows that slot b is still there.
  EXPECT_FALSE(relay_.update_room(2, r.id, {}));
  EXPECT_FALSE(relay_.delete_room(2, r.id));
  EXPECT_TRUE(relay_.admits(r.id, r.token, "bbbbbbbbbbb2"));

  // Slot b removed: its peers are told and closed; slot a goes on with the same token.
  auto updated = relay_.update_room(1, r.id, {{"aaaaaaaaaaa1", "alpha", "76561198000000001"}});
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->token, r.token);
  EXPECT_EQ(viewer_b->in.back(), error("slot_removed"));
  EXPECT_TRUE(viewer_b->closed);
  EXPECT_FALSE(pub_a->closed);
  EXPECT_FALSE(relay_.admits(r.id, r.token, "bbbbbbbbbbb2"));

  EXPECT_TRUE(relay_.delete_room(1, r.id));
  EXPECT_EQ(pub_a->in.back(), error("room_closed"));
  EXPECT_TRUE(pub_a->closed);
  EXPECT_FALSE(relay_.admits(r.id, r.token));
  // A room that is gone and a room of another owner both give false.
  EXPECT_FALSE(relay_.delete_room(1, r.id));
}

TEST_F(Relay, ManyRoomsAtOnceKeepTheirSignalsApart) {
  constexpr int kRooms = 40;
  struct Pair {
    CameraRoom room;
    std::shared_ptr<Wire> pub, viewer;
  };
  // Every pair uses the same slot id, so only the room keeps the pairs apart.
  std::vector<Pair> pairs;
  for (int i = 0; i < kRooms; ++i) {
    Pair p{room(100 + i), nullptr, nullptr};
    p.pub = join(p.room, "aaaaaaaaaaa1", "publisher");
    p.viewer = join(p.room, "aaaaaaaaaaa1", "viewer");
    pairs.push_back(std::move(p));
  }
  EXPECT_EQ(relay_.room_count(), static_cast<std::size_t>(kRooms));
  for (auto& p : pairs) {
    p.pub->in.clear();
    // The viewer sends its own room id as the payload. All 40 signals go out before any queue is
    // checked, so a stray one would show up as a wrong count or a foreign room id.
    say(p.viewer, signal_to(p.pub->id, {{"sdp", {{"type", "answer"}, {"sdp", p.room.id}}}}));
  }
  for (auto& p : pairs) {
    ASSERT_EQ(p.pub->in.size(), 1u);
    EXPECT_EQ(p.pub->in[0]["from"], p.viewer->id);
    EXPECT_EQ(p.pub->in[0]["data"]["sdp"]["sdp"], p.room.id);
  }
  // Ending one room closes only its own peers.
  EXPECT_TRUE(relay_.delete_room(100 + 7, pairs[7].room.id));
  for (int i = 0; i < kRooms; ++i) {
    // Owners start at 100, so room 7 belongs to owner 107; the other 39 pairs must stay open.
    EXPECT_EQ(pairs[i].pub->closed, i == 7) << i;
    EXPECT_EQ(pairs[i].viewer->closed, i == 7) << i;
  }
}

TEST_F(Relay, APeerThatNeverJoinsIsDroppedWhenItsTimeIsUp) {
  auto r = room();
  auto idle = connect();
  auto joined = join(r, "aaaaaaaaaaa1", "viewer");
  // No clock runs here: the test makes the call that follows a timeout itself. For a joined peer
  // it does nothing and returns false.
  EXPECT_FALSE(relay_.drop_unjoined(joined->id));
  EXPECT_FALSE(joined->closed);
  EXPECT_TRUE(relay_.drop_unjoined(idle->id));
  EXPECT_TRUE(idle->closed);
  ASSERT_FALSE(idle->in.empty());
  EXPECT_EQ(idle->in.back(), error("join_timeout"));
  EXPECT_FALSE(relay_.drop_unjoined(idle->id));  // gone already
}

}  // namespace
}  // namespace account
