/*
 * Checks how a query string is searched and decoded, and which request origins are granted a CORS
 * header in the reply.
 */
#include "serverkit/replies.hpp"

#include <gtest/gtest.h>

namespace serverkit {
namespace {

TEST(QueryValue, DecodesFormComponents) {
  // The first match wins, so "a=1&a=2" gives 1. An absent key and one without "=" both give "".
  struct Case {
    const char* query;
    const char* key;
    const char* value;
  } cases[] = {
      {"map=de_dust2&version=3", "version", "3"},
      {"a=1&a=2", "a", "1"},
      {"loopback=http%3A%2F%2F127.0.0.1%3A4321%2Fcb%2Fabc", "loopback",
       "http://127.0.0.1:4321/cb/abc"},
      {"spawns=a%2Cb+c", "spawns", "a,b c"},
      {"bad=%zz%4", "bad", "%zz%4"},  // malformed escapes stay as written
      {"flag&x=1", "flag", ""},
      {"xkey=1&key=2", "key", "2"},
      {"", "key", ""},
  };
  for (auto& c : cases) EXPECT_EQ(query_value(c.query, c.key), c.value) << c.query;
}

TEST(Cors, OnlyTheAppOriginIsAllowed) {
  for (auto [origin, allowed] : {std::pair{"app://localhost", true},
                                 std::pair{"http://evil.example", false}, std::pair{"", false}}) {
    Request req{http::verb::get, "/x", 11};
    // The empty case sends no Origin header at all.
    if (*origin) req.set(http::field::origin, origin);
    Response res = json_response(req, http::status::ok, Json::object());
    allow_app_origin(req, res);
    // A missing header reads as an empty string, so it compares unequal.
    EXPECT_EQ(res[http::field::access_control_allow_origin] == "app://localhost", allowed)
        << origin;
  }
}

}  // namespace
}  // namespace serverkit
