/*
 * Checks how uploads are stored, claimed, dropped and put together from pieces, and how a piece's
 * place is read from its headers. Times are passed in as values counted from a zero time point, so
 * expiry is tested without waiting. Where a table of cases stores uploads, each case gets a fresh
 * PendingUploads, and total_bytes shows what was left behind.
 */
#include "pending_uploads.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

using Clock = PendingUploads::Clock;
using std::chrono::seconds;

// The content does not matter here; distinct sizes tell which uploads are left.
std::vector<uint8_t> bytes(size_t n) { return std::vector<uint8_t>(n, 7); }

TEST(PendingUploads, TheMessageClaimsItsOwnCallsUploadsOnly) {
  PendingUploads u;
  Clock::time_point t0{};
  u.put("main", "7/bytes", bytes(10), t0);
  u.put("main", "7/unnamed", bytes(20), t0);  // no argument names it
  u.put("main", "8/bytes", bytes(30), t0);
  u.put("other", "7/bytes", bytes(40), t0);
  // "70" begins with "7": a claim that compared only the start of the id would take these 50 bytes
  // too.
  u.put("main", "70/bytes", bytes(50), t0);

  // "ext" is a plain argument without an upload; only "bytes" is marked to receive one.
  auto got = u.claim("main", 7, Json::parse(R"({"bytes":{"$blob":"bytes"},"ext":"png"})"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got["bytes"].size(), 10u);
  EXPECT_EQ(u.total_bytes(), 30u + 40u + 50u) << "call 7 of main is gone, claimed or not";

  // An argument sent as a plain array does not take the upload of the same key.
  EXPECT_TRUE(u.claim("main", 8, Json::parse(R"({"bytes":[1,2]})")).empty());
  EXPECT_EQ(u.total_bytes(), 40u + 50u);
}

TEST(PendingUploads, RefusedCallsReloadsAndTimeFreeTheBytes) {
  Clock::time_point t0{};
  struct Case {
    const char* what;
    void (*act)(PendingUploads&, Clock::time_point t0);
    size_t left;
  } cases[] = {
      {"the message of call 1 is refused",
       [](PendingUploads& u, Clock::time_point) { u.drop_call("main", 1); }, 200 + 300},
      {"the main page reloads", [](PendingUploads& u, Clock::time_point) { u.drop_window("main"); },
       300},
      {"just before their time",
       [](PendingUploads& u, Clock::time_point t) {
         // At 29 s nothing is due yet, and the earliest due time of the three, 30 s, is returned.
         EXPECT_EQ(u.expire(t + PendingUploads::kLifetime - seconds(1)),
                   t + PendingUploads::kLifetime);
       },
       100 + 200 + 300},
      {"once their time is up",
       [](PendingUploads& u, Clock::time_point t) {
         // At exactly 30 s both uploads of main go; the remaining one is due at 5 + 30 = 35 s.
         EXPECT_EQ(u.expire(t + PendingUploads::kLifetime),
                   t + PendingUploads::kLifetime + seconds(5));
       },
       300},
      {"all expired",
       [](PendingUploads& u, Clock::time_point t) {
         // With nothing left there is no next due time.
         EXPECT_EQ(u.expire(t + seconds(3600)), std::nullopt);
       },
       0},
  };
  for (const auto& c : cases) {
    PendingUploads u;
    u.put("main", "1/bytes", bytes(100), t0);
    u.put("main", "2/bytes", bytes(200), t0);
    // Stored 5 s later, so it outlives the uploads of main. It shares call id 1 with one of them,
    // so dropping call 1 of main must leave these 300 bytes.
    u.put("hud-x", "1/bytes", bytes(300), t0 + seconds(5));
    c.act(u, t0);
    EXPECT_EQ(u.total_bytes(), c.left) << c.what;
  }
}

TEST(PendingUploads, ASecondUploadOfTheSameKeyReplacesTheFirst) {
  PendingUploads u;
  u.put("main", "3/bytes", bytes(100), Clock::time_point{});
  u.put("main", "3/bytes", bytes(5), Clock::time_point{});
  // Keeping both would give 105.
  EXPECT_EQ(u.total_bytes(), 5u);
}

// A body still being read when its page reloads, its window closes or its call is refused
// must not land afterwards and wait 30 s for a message that never comes.
TEST(PendingUploads, WhatDropsAStoredUploadAlsoCancelsOneInFlight) {
  using Landed = PendingUploads::Landed;
  // `act` runs between begin and finish, and `landed` is what finish must then return.
  struct Case {
    const char* what;
    void (*act)(PendingUploads&, PendingUploads::Ticket);
    Landed landed;
  } cases[] = {
      {"nothing happens meanwhile", [](PendingUploads&, PendingUploads::Ticket) {}, Landed::Stored},
      {"the main page reloads",
       [](PendingUploads& u, PendingUploads::Ticket) { u.drop_window("main"); }, Landed::Cancelled},
      {"another window closes",
       [](PendingUploads& u, PendingUploads::Ticket) { u.drop_window("hud-x"); }, Landed::Stored},
      {"the message of call 4 is refused",
       [](PendingUploads& u, PendingUploads::Ticket) { u.drop_call("main", 4); },
       Landed::Cancelled},
      {"the message of call 40 is refused",
       [](PendingUploads& u, PendingUploads::Ticket) { u.drop_call("main", 40); }, Landed::Stored},
      {"the message of call 4 came first",
       [](PendingUploads& u, PendingUploads::Ticket) { (void)u.claim("main", 4, Json::object()); },
       Landed::Cancelled},
      {"the read failed", [](PendingUploads& u, PendingUploads::Ticket t) { u.abandon(t); },
       Landed::Cancelled},
  };
  for (const auto& c : cases) {
    PendingUploads u;
    auto t = u.begin("main", "4/bytes");
    EXPECT_EQ(u.in_flight(), 1u);
    c.act(u, t);
    EXPECT_EQ(u.finish(t, bytes(10), Clock::time_point{}), c.landed) << c.what;
    EXPECT_EQ(u.in_flight(), 0u) << c.what;
    // The claim shows whether the bytes were really kept, not only what finish reported.
    EXPECT_EQ(u.claim("main", 4, Json::parse(R"({"bytes":{"$blob":"bytes"}})")).size(),
              c.landed == Landed::Stored ? 1u : 0u)
        << c.what;
    // By now the ticket is gone in each case, taken out by finish or by `act`, so the same body
    // cannot be stored again.
    EXPECT_EQ(u.finish(t, bytes(10), Clock::time_point{}), Landed::Cancelled)
        << c.what << ": finished twice";
    // The claim took whatever was stored, so bytes left here would come from the second finish.
    EXPECT_EQ(u.total_bytes(), 0u) << c.what;
  }
}

// A large argument comes in pieces of "0123456789", sent side by side and answered in any order.
TEST(PendingUploads, PiecesMakeAnArgumentOnlyOnceEveryByteHasCome) {
  using Landed = PendingUploads::Landed;
  // One body of the argument: its place, its bytes and what finish must return when the pieces
  // land in the order listed.
  struct Piece {
    size_t offset, total;
    const char* text;
    Landed landed;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    const char* claimed;  // null: nothing claimed
  } cases[] = {
      {"in order",
       {{0, 10, "0123", Landed::Stored}, {4, 10, "456789", Landed::Stored}},
       "0123456789"},
      {"last first",
       {{6, 10, "6789", Landed::Stored},
        {3, 10, "345", Landed::Stored},
        {0, 10, "012", Landed::Stored}},
       "0123456789"},
      {"middle first",
       {{4, 10, "456", Landed::Stored},
        {0, 10, "0123", Landed::Stored},
        {7, 10, "789", Landed::Stored}},
       "0123456789"},
      {"a piece missing",
       {{0, 10, "0123", Landed::Stored}, {6, 10, "6789", Landed::Stored}},
       nullptr},
      {"a piece over another",
       {{0, 10, "0123", Landed::Stored}, {3, 10, "3456789", Landed::Refused}},
       nullptr},
      {"a piece under another",
       {{4, 10, "456789", Landed::Stored}, {0, 10, "01234", Landed::Refused}},
       nullptr},
      {"a piece past the end",
       {{0, 10, "0123", Landed::Stored}, {4, 10, "4567890", Landed::Refused}},
       nullptr},
      {"an empty piece", {{0, 10, "", Landed::Refused}}, nullptr},
      {"a piece of another total",
       {{0, 10, "0123", Landed::Stored}, {4, 11, "456789", Landed::Refused}},
       nullptr},
  };
  for (const auto& c : cases) {
    PendingUploads u;
    // Every piece is in flight before the first lands, as the bridge sends them.
    std::vector<PendingUploads::Ticket> tickets;
    for (const auto& p : c.pieces)
      tickets.push_back(u.begin("main", "9/bytes", {p.offset, p.total}));
    bool refused = false;
    for (size_t i = 0; i < c.pieces.size(); i++) {
      std::string text = c.pieces[i].text;
      auto landed =
          u.finish(tickets[i], std::vector<uint8_t>(text.begin(), text.end()), Clock::time_point{});
      // Once a piece is refused, the tickets of the others are dropped with the upload, so any
      // piece landing after it is expected to be Cancelled.
      EXPECT_EQ(landed, refused ? Landed::Cancelled : c.pieces[i].landed)
          << c.what << ", piece " << i;
      refused = refused || landed == Landed::Refused;
    }
    EXPECT_EQ(u.in_flight(), 0u) << c.what;
    // For "a piece missing", 4 + 4 = 8 of 10 bytes have come although the buffer is already 10
    // long, so the claim must give nothing.
    auto got = u.claim("main", 9, Json::parse(R"({"bytes":{"$blob":"bytes"}})"));
    if (c.claimed == nullptr) {
      EXPECT_TRUE(got.empty()) << c.what;
    } else {
      ASSERT_EQ(got.count("bytes"), 1u) << c.what;
      EXPECT_EQ(std::string(got["bytes"].begin(), got["bytes"].end()), c.claimed) << c.what;
    }
    // This holds for incomplete uploads too, since claim drops them instead of leaving them for
    // later pieces.
    EXPECT_EQ(u.total_bytes(), 0u) << c.what;
  }
}

TEST(PendingUploads, APieceNamesItsPlaceInDecimalWithinTheArgument) {
  // `at` and `whole` are compared only where `ok` is true. A total of 1073741824 equals kMaxTotal
  // and still passes, while one more is too long. The 23-digit total does not fit a 64-bit size_t,
  // so it already fails as a number.
  struct Case {
    const char *offset, *total;
    bool ok;
    size_t at;
    std::optional<size_t> whole;
  } cases[] = {
      {nullptr, nullptr, true, 0, std::nullopt},
      {"0", "10", true, 0, 10},
      {"9", "10", true, 9, 10},
      {"10", "10", false, 0, {}},
      {"0", "0", false, 0, {}},
      {"1", nullptr, false, 0, {}},
      {nullptr, "10", false, 0, {}},
      {"x", "10", false, 0, {}},
      {"-1", "10", false, 0, {}},
      {"1 ", "10", false, 0, {}},
      {"", "10", false, 0, {}},
      {"0", "1073741824", true, 0, 1073741824},
      {"0", "1073741825", false, 0, {}},
      {"0", "99999999999999999999999", false, 0, {}},
  };
  for (const auto& c : cases) {
    auto p = PendingUploads::parse_place(c.offset, c.total);
    // A std::string cannot be made from a null pointer, so an absent header is written as
    // "(none)".
    std::string what =
        std::string(c.offset ? c.offset : "(none)") + " of " + (c.total ? c.total : "(none)");
    // An assertion that ends the test, because the lines below read the place and a refused piece
    // has none.
    ASSERT_EQ(p.ok(), c.ok) << what;
    if (!c.ok) continue;
    EXPECT_EQ(p->offset, c.at) << what;
    EXPECT_EQ(p->total, c.whole) << what;
  }
}

}  // namespace
}  // namespace host
