#include "page_reload.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(PageReload, TheReloadedAddressKeepsTheScreenAndSaysWhy) {
  struct Case {
    std::string uri;
    PageEnd end;
    std::string want;
  } cases[] = {
      {"app://localhost/tournaments", PageEnd::crashed,
       "app://localhost/tournaments#reloaded=crashed"},
      {"app://localhost/tournaments/7?tab=bracket", PageEnd::out_of_memory,
       "app://localhost/tournaments/7?tab=bracket#reloaded=memory"},
      // A page reloaded once and ended again says only the last end.
      {"app://localhost/teams#reloaded=crashed", PageEnd::out_of_memory,
       "app://localhost/teams#reloaded=memory"},
      {"app://localhost/players#section", PageEnd::ended_by_host,
       "app://localhost/players#reloaded=ended"},
  };
  for (const auto& c : cases) EXPECT_EQ(reloaded_uri(c.uri, c.end), c.want) << c.uri;
}

TEST(PageReload, AViewWhoseProcessKeepsEndingIsGivenUp) {
  PageEnds ends;
  auto t = PageEnds::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 1; i < PageEnds::kLimit; ++i)
    EXPECT_TRUE(ends.reload_after(t + std::chrono::seconds(i))) << i;
  EXPECT_FALSE(ends.reload_after(t + std::chrono::seconds(PageEnds::kLimit)));

  // Ends spread wider than the span are each reloaded.
  PageEnds spread;
  for (int i = 0; i < 3 * PageEnds::kLimit; ++i)
    EXPECT_TRUE(spread.reload_after(
        t + i * (PageEnds::kSpan / (PageEnds::kLimit - 1) + std::chrono::seconds(1))))
        << i;
}

}  // namespace
}  // namespace host
