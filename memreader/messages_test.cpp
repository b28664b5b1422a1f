/*
 * Builds simulated game worlds and compares the JSON text produced from them, mostly character for
 * character, so a changed member order, decimal count or default shows up as a failure. A test
 * fills a world's image with specs, may overwrite single fields afterwards, and then calls the
 * message functions either directly or through a small helper. The helper keeps one scratch across
 * its calls, because the players array leaves a table of pawn slots there that the grenades array
 * reads later. Worlds built with a list of field names lack those offsets, which shows what is
 * printed when a field can't be located.
 */
#include "messages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "testing/test_world.hpp"

namespace plovik {
namespace {

using testing::GameImage;
using testing::ObserverSpec;
using testing::PawnSpec;
using testing::PlayerSpec;
using testing::TestWorld;

// The end of a tick message, from the bomb onward, for a world with no bomb, grenades or round. It
// includes the brace that closes the message but not the newline, which the tests add themselves.
constexpr const char* kEmptyWorld = R"(,"c4":null,"sm":[],"fi":[],"nd":[],"r":null})";

// Holds the world by reference, so the world must outlive it. The scratch carries a slot entry for
// each possible entity index and therefore lives on the heap instead of the test's stack.
struct Builder {
  explicit Builder(TestWorld& w) : w(w) {}
  TestWorld& w;
  std::unique_ptr<MessageScratch> scratch = std::make_unique<MessageScratch>();
  ObserverEntry obs[kMaxObservers];

  std::string tick(int32_t tk = 100, int pov = 0) {
    std::string out;
    // The observers are collected first because the message builder takes the finished entries and
    // their count; it is not asked to find them.
    int n = collect_observers(w.game, *scratch, w.img.entity_system, obs, kMaxObservers);
    build_tick_message(w.game, *scratch, out, w.img.entity_system, tk, pov, obs, n);
    return out;
  }
  // The "p" array alone.
  std::string players() {
    std::string out;
    append_players(w.game, *scratch, out, w.img.entity_system);
    return out;
  }
  // The "by" members depend on the slot table in the scratch, so players() has to run first on the
  // same Builder for a thrower to be named.
  std::string grenades() {
    std::string out;
    append_grenades(w.game, *scratch, out, w.img.entity_system);
    return out;
  }
};

// The values are picked for what their printing reveals: 0x80000000 must come out as the unsigned
// 2147483648, not as a negative number, and 90.3f and -200.4f must be rounded to one decimal. The
// place, active weapon and clip seen in the expected text are not set here; they come from the
// test image's defaults.
PawnSpec full_pawn() {
  PawnSpec p;
  p.hp = 87;
  p.eyes = {1.5f, 90.3f, 0};
  p.spotted[0] = 5;
  p.spotted[1] = 0x80000000u;
  p.flash = 2.5f;
  p.scoped = 1;
  p.walking = 1;
  p.duck = 0.25f;
  p.shots = 3;
  p.pos = {100.5f, -200.4f, 64};
  p.vel = {250, 0, -8.5f};
  p.inventory = {"weapon_knife", "weapon_glock", "weapon_ak47"};
  return p;
}

PlayerSpec full_player() {
  PlayerSpec s;
  s.team = 3;
  s.money = 4750;
  s.armor = 100;
  s.helmet = 1;
  s.kit = 1;
  s.score = 12;
  s.mvps = 2;
  s.pawn = full_pawn();
  return s;
}

// What full_player() prints in slot 1. Only two of the three eye angles appear; angles, position
// and velocity have one decimal, flash and duck two. Changing either spec function means changing
// this text as well.
constexpr const char* kFullPlayer =
    R"({"i":1,"t":3,"al":1,"m":4750,"ar":100,"hm":1,"kt":1,"sc":12,"mvp":2,"hp":87,)"
    R"("ang":[1.5,90.3],"sp":[5,2147483648],"fl":2.50,"scp":1,"df":0,"wk":1,"dk":0.25,"sh":3,)"
    R"("pos":[100.5,-200.4,64.0],"vel":[250.0,0.0,-8.5],"pl":"BombsiteA","w":"weapon_ak47",)"
    R"("cl":30,"inv":["weapon_knife","weapon_glock","weapon_ak47"]})";

TEST(TickMessage, EmptyImage) {
  TestWorld w;
  EXPECT_EQ(Builder(w).tick(),
            std::string(R"({"tk":100,"pov":0,"p":[],"o":[])") + kEmptyWorld + "\n");
}

// Slot 3 is added before slot 1, yet slot 1 must print first, so the order comes from the slots
// and not from insertion. The player without a pawn stops after the nine controller members; no
// pawn member is printed as null or zero.
TEST(TickMessage, PlayerWithoutPawnAndWithPawn) {
  TestWorld w;
  PlayerSpec bare;
  bare.alive = 0;
  w.img.add_player(3, bare);
  w.img.add_player(1, full_player());
  PlayerSpec spectator;  // other teams are left out
  spectator.team = 1;
  w.img.add_player(5, spectator);
  Builder b(w);
  EXPECT_EQ(b.tick(250, 1), std::string(R"({"tk":250,"pov":1,"p":[)") + kFullPlayer +
                                R"(,{"i":3,"t":2,"al":0,"m":800,"ar":0,"hm":0,"kt":0,"sc":0,)"
                                R"("mvp":0}],"o":[])" +
                                kEmptyWorld + "\n");
}

TEST(TickMessage, PlayerFieldFallbacks) {
  struct Case {
    const char* name;
    void (*change)(PlayerSpec&);
    const char* want;  // text after the nine controller members
  };
  const Case cases[] = {
      {"no money services",
       [](PlayerSpec& s) {
         s.money.reset();
         s.pawn.reset();
       },
       ""},
      {"no weapon services", [](PlayerSpec& s) { s.pawn->weapon_services = false; },
       R"(,"pl":"BombsiteA")"},
      {"no active weapon", [](PlayerSpec& s) { s.pawn->active.reset(); },
       R"(,"pl":"BombsiteA","inv":["weapon_knife","weapon_glock","weapon_ak47"])"},
      {"no inventory", [](PlayerSpec& s) { s.pawn->inventory.clear(); },
       R"(,"pl":"BombsiteA","w":"weapon_ak47","cl":30)"},
      {"escaped place", [](PlayerSpec& s) { s.pawn->place = "A\"B\\C\x07\xC3"; },
       R"(,"pl":"A\"B\\C\u0007)"
       "\xC3"
       R"(","w":"weapon_ak47","cl":30,)"
       R"("inv":["weapon_knife","weapon_glock","weapon_ak47"])"},
      {"empty place", [](PlayerSpec& s) { s.pawn->place = ""; },
       R"(,"pl":"","w":"weapon_ak47","cl":30,"inv":["weapon_knife","weapon_glock","weapon_ak47"])"},
  };
  for (const Case& c : cases) {
    TestWorld w;
    PlayerSpec s = full_player();
    c.change(s);
    w.img.add_player(1, s);
    std::string p = Builder(w).players();
    size_t place = p.find(",\"pl\":");
    // The tail starts at the place member and leaves out the last two characters, the "}]" that
    // closes the player and the array. A player with no place member gives an empty tail.
    std::string tail = place == std::string::npos ? "" : p.substr(place, p.size() - place - 2);
    EXPECT_EQ(tail, c.want) << c.name << ": " << p;
    // An empty tail says nothing about the controller members, so this case checks the whole
    // array: money that can't be read prints as -1, which keeps it apart from a real balance of 0.
    if (std::string(c.name) == "no money services") {
      EXPECT_EQ(p, R"(,"p":[{"i":1,"t":3,"al":1,"m":-1,"ar":100,"hm":1,"kt":1,"sc":12,"mvp":2}])");
    }
  }
}

TEST(TickMessage, InventoryCountsAndUnresolvableHandles) {
  TestWorld w;
  PlayerSpec s = full_player();
  testing::PlayerIds ids = w.img.add_player(1, s);
  // The weapon list is a count at offset 0 and a pointer to its elements at offset 8. The elements
  // are 4-byte handles, so elements + 4 below is the second weapon, the glock.
  uint64_t weapons = w.img.field(ids.weapon_services, kMyWeapons);
  uint64_t elements = 0;
  w.os.mem.read(weapons + 8, &elements, 8);
  Builder b(w);
  auto inv = [&] {
    std::string p = b.players();
    size_t at = p.find(",\"inv\":");
    // Skips the 7 characters of the key and drops the closing "}]", 9 in all. This works only
    // while "inv" is the last member of a player.
    return at == std::string::npos ? std::string("none") : p.substr(at + 7, p.size() - at - 9);
  };
  w.os.mem.put(elements + 4, kNoHandle);
  EXPECT_EQ(inv(), R"(["weapon_knife","weapon_ak47"])");
  // The glock's handle is already gone, so with these two none of the three resolves. The count is
  // still 3, and the member stays as an empty array.
  w.os.mem.put(elements, uint32_t{0x4001});
  w.os.mem.put(elements + 8, uint32_t{77});
  EXPECT_EQ(inv(), "[]");
  // A count of zero, a negative one or 33 removes the member altogether, in contrast to the "[]"
  // above. A count of 33 is refused outright, not cut down to a smaller number of weapons.
  for (int32_t count : {0, 33, -1}) {
    w.os.mem.put(weapons, count);
    EXPECT_EQ(inv(), "none") << count;
  }
}

TEST(TickMessage, NonFiniteFloatsPrintAsZero) {
  TestWorld w;
  PlayerSpec s = full_player();
  s.pawn->flash = std::numeric_limits<float>::quiet_NaN();
  s.pawn->pos = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                 1};
  // The largest float is finite, so it is printed in full: 39 digits, the point and two decimals,
  // 42 characters. Any space set aside for one number has to allow for that.
  s.pawn->duck = std::numeric_limits<float>::max();
  w.img.add_player(1, s);
  std::string p = Builder(w).players();
  EXPECT_NE(p.find(R"("fl":0.00,)"), std::string::npos) << p;
  EXPECT_NE(p.find(R"("pos":[0.0,0.0,1.0])"), std::string::npos) << p;
  EXPECT_NE(p.find(R"("dk":340282346638528859811704183484516925440.00,)"), std::string::npos);
}

// The fallback differs by field: the score becomes 0, the spotted mask two zeros and the clip -1,
// while the place is left out entirely. The weapon's name does not depend on the clip offset and
// remains.
TEST(TickMessage, MissingOffsetsDropTheirFields) {
  TestWorld w({"C_BasePlayerWeapon.m_iClip1", "EntitySpottedState_t.m_bSpottedByMask",
               "C_CSPlayerPawn.m_szLastPlaceName", "CCSPlayerController.m_iScore"});
  w.img.add_player(1, full_player());
  std::string p = Builder(w).players();
  EXPECT_NE(p.find(R"("sc":0,)"), std::string::npos) << p;
  EXPECT_NE(p.find(R"("sp":[0,0])"), std::string::npos) << p;
  EXPECT_EQ(p.find(R"("pl")"), std::string::npos) << p;
  EXPECT_NE(p.find(R"("w":"weapon_ak47","cl":-1,)"), std::string::npos) << p;
}

TEST(TickMessage, Observers) {
  TestWorld w;
  testing::PlayerIds seven = w.img.add_player(7, full_player());
  ObserverSpec a;
  a.slot = 2;
  a.target = GameImage::handle(seven.pawn_index);
  w.img.add_observer(a);
  ObserverSpec b;  // reached through the observer pawn; the player pawn has no services
  b.slot = 9;
  b.via = kObserverPawn;
  b.mode = 6;
  b.angle = {-5.25f, 180, 0};
  uint64_t services_b = w.img.add_observer(b);
  (void)services_b;
  // Gives slot 9 a player pawn that exists but has no observer services. A valid player pawn must
  // therefore not end the search; the observer pawn has to be tried as well.
  uint32_t bare = w.img.take_index();
  w.img.add_entity(bare, std::string("cs_player_pawn"));
  uint64_t c9 = 0;
  controller_by_slot(w.game, w.img.entity_system, 9, c9);
  w.img.set(c9, kPlayerPawn, GameImage::handle(bare));
  ObserverSpec far;
  far.slot = 11;
  // No player owns entity 20000, so "te" repeats the index while "tg", the target's slot, falls
  // back to 0. In the first observer the same two members are the pawn's index and slot 7.
  far.target = 20000;
  w.img.add_observer(far);
  ObserverSpec tv;
  tv.slot = 12;
  tv.hltv = 1;
  w.img.add_observer(tv);

  Builder builder(w);
  std::string msg = builder.tick();
  size_t o = msg.find(",\"o\":");
  ASSERT_NE(o, std::string::npos);
  // Slot 12 is flagged as HLTV and must be absent. The angle -5.25 lies exactly between two
  // one-decimal values and is expected to go to the even digit, -5.2.
  EXPECT_EQ(msg.substr(o, msg.find(",\"c4\"") - o),
            R"(,"o":[{"i":2,"md":4,"te":)" + std::to_string(seven.pawn_index) +
                R"(,"tg":7,"ang":[10.0,20.0],"pos":[1.0,2.0,3.0]},)"
                R"({"i":9,"md":6,"te":0,"tg":0,"ang":[-5.2,180.0],"pos":[1.0,2.0,3.0]},)"
                R"({"i":11,"md":4,"te":20000,"tg":0,"ang":[10.0,20.0],"pos":[1.0,2.0,3.0]}])");
}

TEST(TickMessage, AtMostEightObserversByLowestSlot) {
  TestWorld w;
  // Nine spectators are added from the highest slot down, one more than fits. Slots 12 to 19 must
  // be kept and 20 dropped, which taking them in insertion order would get wrong.
  for (uint32_t slot = 20; slot >= 12; --slot) {
    ObserverSpec s;
    s.slot = slot;
    w.img.add_observer(s);
  }
  auto scratch = std::make_unique<MessageScratch>();
  ObserverEntry obs[kMaxObservers];
  ASSERT_EQ(collect_observers(w.game, *scratch, w.img.entity_system, obs, kMaxObservers), 8);
  EXPECT_EQ(obs[0].slot, 12);
  EXPECT_EQ(obs[7].slot, 19);

  // An unreadable HLTV byte does not keep a spectator out.
  TestWorld m({"CBasePlayerController.m_bIsHLTV"});
  ObserverSpec s;
  s.slot = 3;
  s.hltv = 1;
  m.img.add_observer(s);
  EXPECT_EQ(collect_observers(m.game, *scratch, m.img.entity_system, obs, kMaxObservers), 1);
}

TEST(TickMessage, Bomb) {
  TestWorld w;
  uint64_t bomb = w.img.add_bomb(1);
  w.img.set(bomb, kBombTicking, uint8_t{1});
  w.img.set(bomb, kC4Blow, 1234.5f);
  w.img.set(bomb, kBeingDefused, uint8_t{1});
  w.img.set(bomb, kDefuseCountDown, 1230.25f);
  // The position is not stored in the bomb itself but in a separate scene node that the bomb
  // points to. The last world here has no such node and prints zeros.
  uint64_t node = w.img.alloc(testing::kObjectSize);
  w.img.set(bomb, kSceneNode, node);
  w.img.set(node, kAbsOrigin, Vec3{-1200, 300.5f, 12});
  std::string out;
  append_c4(w.game, out);
  EXPECT_EQ(out, R"(,"c4":{"site":1,"tk":1,"blow":1234.500,"df":1,"dfEnd":1230.250,"dfd":0,)"
                 R"("pos":[-1200.0,300.5,12.0]})");

  // The fields and the pointer to the bomb are left as they were and only the class changes, so
  // the null shows that the object's class is checked before its fields are used.
  w.img.set_class(bomb, ".?AVC_C4@@");
  out.clear();
  append_c4(w.game, out);
  EXPECT_EQ(out, R"(,"c4":null)");

  TestWorld m({"C_PlantedC4.m_nBombSite"});
  m.img.add_bomb(0);
  out.clear();
  append_c4(m.game, out);
  EXPECT_EQ(out, R"(,"c4":{"site":-1,"tk":0,"blow":0.000,"df":0,"dfEnd":0.000,"dfd":0,)"
                 R"("pos":[0.0,0.0,0.0]})");
}

// A fire with no burning points stays in "fi" with an empty list, whether it has no points or only
// inactive ones. Points are rounded to whole numbers, and inactive ones are skipped: {1.4, 2.6,
// -3} gives [1,3,-3].
TEST(TickMessage, FiresSmokesAndOtherGrenades) {
  TestWorld w;
  testing::PlayerIds four = w.img.add_player(4, full_player());
  using P = GameImage::FirePoint;
  w.img.add_fire(300, {});
  w.img.add_fire(301, {P{{1.4f, 2.6f, -3}, 1}, P{{9, 9, 9}, 0}, P{{-7.5f, 8, 0}, 1}});
  w.img.add_fire(302, std::vector<P>(3, P{{1, 1, 1}, 0}));
  // Fires with a count of 65 or -1 disappear completely, unlike fire 300 with its count of 0.
  w.img.set(w.img.add_fire(303, {}), kFireCount, int32_t{65});
  w.img.set(w.img.add_fire(304, {}), kFireCount, int32_t{-1});
  // The flag decides both the list and the position: the undetonated smoke 400 is listed in "nd"
  // at its second vector, the detonated 401 in "sm" at its first.
  w.img.add_smoke(400, false, {5, 5, 5}, {1, 2, 3});
  w.img.add_smoke(401, true, {10, 20, 30}, {1, 2, 3});
  w.img.add_grenade(600, "flashbang_projectile", GameImage::handle(four.pawn_index), {4, 5, 6});
  w.img.add_grenade(601, "C_HEGrenadeProjectile", kNoHandle, {0, 0, 0});
  // The thrower's handle leads to a fire, an entity that is no player's pawn, so "by" is 0 just as
  // it is for no handle at all.
  w.img.add_grenade(602, "decoy_projectile", GameImage::handle(303), {0, 0, 0});
  w.img.add_grenade(603, "weapon_hegrenade", kNoHandle, {0, 0, 0});  // not in flight
  w.img.add_fire(20, {P{{1, 1, 1}, 1}});                             // below index 65
  // With an empty name the class has to identify the entity, so index 1100 is still listed as a
  // fire.
  uint64_t unnamed = w.img.add_entity(1100, std::string(""));
  w.img.set_class(unnamed, ".?AVC_Inferno@@");
  w.img.add_entity(1101, std::nullopt);  // neither a name nor a class

  Builder b(w);
  b.players();  // fills the slot table as the tick message does
  EXPECT_EQ(b.grenades(),
            R"(,"sm":[{"i":401,"pos":[10.0,20.0,30.0]}],)"
            R"("fi":[{"i":300,"pts":[]},{"i":301,"pts":[[1,3,-3],[-8,8,0]]},)"
            R"({"i":302,"pts":[]},{"i":1100,"pts":[]}],)"
            R"("nd":[{"i":400,"k":"smokegrenade_projectile","by":0,"pos":[1.0,2.0,3.0]},)"
            R"({"i":600,"k":"flashbang_projectile","by":4,"pos":[4.0,5.0,6.0]},)"
            R"({"i":601,"k":"C_HEGrenadeProjectile","by":0,"pos":[0.0,0.0,0.0]},)"
            R"({"i":602,"k":"decoy_projectile","by":0,"pos":[0.0,0.0,0.0]}])");
}

TEST(TickMessage, Round) {
  struct Case {
    uint8_t t_timeout, ct_timeout;
    int want;
  };
  // A timeout by either team sets the single member "to", so each side is tried alone; reading
  // only one of the two fields would fail one of these cases.
  for (const Case& c : {Case{0, 1, 1}, Case{0, 0, 0}, Case{1, 0, 1}}) {
    TestWorld w;
    uint64_t rules = w.img.game_rules();
    w.img.set(rules, kFreezePeriod, uint8_t{1});
    w.img.set(rules, kRoundStartTime, 95.125f);
    w.img.set(rules, kRoundTime, int32_t{115});
    w.img.set(rules, kTotalRoundsPlayed, int32_t{13});
    w.img.set(rules, kTerroristTimeOut, c.t_timeout);
    w.img.set(rules, kCtTimeOut, c.ct_timeout);
    w.img.set(rules, kGamePaused, uint8_t{1});
    std::string out;
    append_round(w.game, out);
    EXPECT_EQ(out, R"(,"r":{"fz":1,"wu":0,"rs":95.125,"rt":115,"n":13,"bp":0,"to":)" +
                       std::to_string(c.want) + R"(,"tech":0,"wait":0,"pz":1})");
  }
}

// Unlike the tick message, the roster keeps spectators and the HLTV client, which is marked by
// "tv". Ids are printed as strings, since many JSON readers hold numbers as doubles and lose
// digits above 2^53.
TEST(Roster, EveryControllerInSlotOrder) {
  TestWorld w;
  PlayerSpec a;
  a.name = "s1mple \"the\" \\best";
  a.steam_id = 76561197960287930ull;
  w.img.add_player(2, a);
  PlayerSpec b;
  b.team = 3;
  b.name = "\xD0\x96";
  // The largest 64-bit value would print as -1 if the id were treated as signed.
  b.steam_id = 18446744073709551615ull;
  w.img.add_player(1, b);
  ObserverSpec caster;
  caster.slot = 5;
  w.img.add_observer(caster);
  ObserverSpec tv;
  tv.slot = 6;
  tv.hltv = 1;
  tv.name = "GOTV";
  w.img.add_observer(tv);
  std::string out;
  build_roster(w.game, out, w.img.entity_system);
  EXPECT_EQ(
      out,
      R"({"roster":[{"i":1,"sid":"18446744073709551615","t":3,"tv":0,"n":")"
      "\xD0\x96"
      R"("},{"i":2,"sid":"76561197960287930","t":2,"tv":0,"n":"s1mple \"the\" \\best"},)"
      R"({"i":5,"sid":"0","t":1,"tv":0,"n":"caster"},{"i":6,"sid":"0","t":1,"tv":1,"n":"GOTV"}]})"
      "\n");

  TestWorld m({"CBasePlayerController.m_iszPlayerName"});
  m.img.add_player(1, PlayerSpec{});
  out.clear();
  build_roster(m.game, out, m.img.entity_system);
  EXPECT_EQ(out, R"({"roster":[{"i":1,"sid":"76561198000000000","t":2,"tv":0,"n":""}]})"
                 "\n");
}

}  // namespace
}  // namespace plovik
