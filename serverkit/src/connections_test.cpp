/*
 * Checks that slots return only with their last copy, and pins the connection cap and accept delay
 * at their boundaries.
 */
#include "serverkit/connections.hpp"

#include <gtest/gtest.h>

namespace serverkit {
namespace {

TEST(ConnectionSlots, AreGivenBackWhenTheirLastHolderLetsGo) {
  auto slots = ConnectionSlots::make(2);
  auto a = slots->take(), b = slots->take();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(slots->take());
  auto shared = a;  // a connection handed on (an upgrade) still holds it
  a.reset();
  EXPECT_FALSE(slots->take());
  shared.reset();
  EXPECT_EQ(slots->open(), 1u);
  // This slot is a temporary, so it is returned at the end of the statement.
  EXPECT_TRUE(slots->take());
}

TEST(ConnectionLimits, CapKeepsAReserveAndAcceptWaitsLongerAfterEachError) {
  // 1024 less the reserve of 64 gives 960; 20 leaves no room and rises to the minimum, 16.
  struct Cap {
    std::size_t descriptors, cap;
  } caps[] = {{1024, 960}, {128, 64}, {20, 16}, {0, 16}, {1 << 20, 8192}};
  for (auto& c : caps) EXPECT_EQ(connection_cap(c.descriptors), c.cap) << c.descriptors;

  struct Wait {
    unsigned errors;
    long ms;
  } waits[] = {{1, 25}, {2, 50}, {3, 100}, {5, 400}, {6, 800}, {7, 1000}, {100, 1000}};
  for (auto& w : waits) EXPECT_EQ(accept_backoff(w.errors).count(), w.ms) << w.errors;
}

}  // namespace
}  // namespace serverkit
