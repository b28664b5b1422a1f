/*
 * Runs tables of Host and Origin values through the two checks, pairing accepted forms with near
 * misses. Each expectation prints its input, so a failure names the row.
 */
#include "serverkit/http_checks.hpp"

#include <gtest/gtest.h>

namespace serverkit {
namespace {

// Names must match whole, so a loopback name with a suffix fails, as does 127.0.0.2. A port may be
// absent, but a colon with nothing after it is malformed.
TEST(HostCheck, OnlyLoopbackNames) {
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:9940", true},
      {"localhost", true},
      {"LOCALHOST:9940", true},
      {"[::1]:9940", true},
      {"[::1]", true},
      {"", false},
      {"127.0.0.2", false},
      {"127.0.0.1.nip.io", false},
      {"localhost.evil", false},
      {"evil.com", false},
      {"127.0.0.1:99x", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:9940:1", false},
      {"[::1", false},
      {"[::2]:9940", false},
      {"0.0.0.0", false},
      {"127.0.0.1@evil.com", false},
  };
  for (auto& c : cases) EXPECT_EQ(host_is_loopback(c.host), c.ok) << c.host;
}

// The server port is 9940 throughout, which makes 9941 foreign. The app origin is compared
// exactly, so adding ":1" makes it foreign, and the text "null" is foreign, unlike an empty
// origin.
TEST(OriginCheck, AppAndOwnPagesOnly) {
  struct Case {
    const char* origin;
    OriginKind kind;
  } cases[] = {
      {"", OriginKind::none},
      {"app://localhost", OriginKind::app},
      {"http://127.0.0.1:9940", OriginKind::self},
      {"http://localhost:9940", OriginKind::self},
      {"http://127.0.0.1:9941", OriginKind::foreign},
      {"http://127.0.0.1", OriginKind::foreign},
      {"https://127.0.0.1:9940", OriginKind::foreign},
      {"app://localhost:1", OriginKind::foreign},
      {"app://evil", OriginKind::foreign},
      {"null", OriginKind::foreign},
      {"http://evil.com", OriginKind::foreign},
      {"http://127.0.0.1:9940.evil.com", OriginKind::foreign},
  };
  for (auto& c : cases) EXPECT_EQ(classify_origin(c.origin, 9940), c.kind) << c.origin;
}

}  // namespace
}  // namespace serverkit
