/*
 * Checks Dispatcher from the caller's side: what a named call with JSON arguments answers, as
 * reply JSON or as exact error text. A parameterised table sends each case through a freshly built
 * dispatcher whose bodies mostly return what they decoded, so a wrong decode shows up in the
 * reply. Two separate tests cover what the table cannot express: byte arguments passed beside the
 * JSON, and bodies with differing return types, whose values or errors must come through
 * unaltered.
 */
#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

using namespace mokrel;

namespace {

// A dispatcher with rows of every argument kind; bodies echo what they decoded.
Dispatcher make() {
  Dispatcher d;
  d.add({"text_cmd",
         {arg::text("zipPath"), arg::opt_text("overrideDir")},
         [](const Args& a, CommandContext&) -> Result<Json> {
           // The two braced values become a JSON array and an absent override is written as null,
           // so one reply shows both arguments: {"zipPath":"a"} answers ["a",null].
           return Json{a.text(0), a.opt_text(1) ? Json(*a.opt_text(1)) : Json()};
         }});
  d.add({"port_cmd",
         {arg::text("slug"), arg::opt_port("port")},
         [](const Args& a, CommandContext&) -> Result<Json> {
           // The fallback stands in only for an absent port; 0 is a present value and is answered
           // as 0.
           return Json(a.opt_port(1).value_or(9940));
         }});
  d.add({"need_port",
         {arg::text("cs2CfgDir"), arg::port("port")},
         [](const Args& a, CommandContext&) -> Result<Json> { return Json(a.port(1)); }});
  d.add({"bytes_cmd", {arg::bytes("bytes")}, [](const Args& a, CommandContext&) -> Result<Json> {
           // Answers the number of bytes, not the bytes: [80,75,0,255] gives 4, so a zero byte
           // does not end the data.
           return Json(a.bytes(0).size());
         }});
  d.add({"list_cmd", {arg::texts("media")}, [](const Args& a, CommandContext&) -> Result<Json> {
           return Json(a.texts(0));
         }});
  d.add({"json_cmd", {arg::json("config")}, [](const Args& a, CommandContext&) -> Result<Json> {
           return a.json(0);
         }});
  d.add({"opt_json_cmd",
         {arg::opt_json("page",
                        [](const Json& j) -> std::optional<std::string> {
                          // The check must see only a value that is present and not null: the
                          // table expects {"page":null} to pass although null is no object, while
                          // "de" is refused with this text after the command's prefix.
                          if (j.is_object()) return std::nullopt;
                          return "expected a map";
                        })},
         [](const Args& a, CommandContext&) -> Result<Json> { return a.json(0); }});
  d.add({"failing", {}, [](const Args&, CommandContext&) -> Result<Json> {
           return err("create logs dir: denied");
         }});
  return d;
}

struct Case {
  const char* cmd;
  const char* args;
  bool ok;
  const char* expect;  // reply JSON or error text
};

class DispatchTable : public ::testing::TestWithParam<Case> {};

TEST_P(DispatchTable, DecodesOrRefuses) {
  const Case& c = GetParam();
  Dispatcher d = make();
  CommandContext ctx;
  // CommandCall holds its arguments by reference, so the parsed value needs a name that lives
  // until dispatch returns.
  Json args = Json::parse(c.args);
  auto r = d.dispatch({.name = c.cmd, .args = args}, ctx);
  // Stops on a mismatch, since the lines below read either the value or the error according to
  // c.ok.
  ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? r->dump() : r.error());
  if (c.ok)
    EXPECT_EQ(r->dump(), c.expect);
  else
    EXPECT_EQ(r.error(), c.expect);
}

// Error texts are compared whole, so rewording one in the decoder breaks rows here. The rows also
// fix some rules: null counts as missing for a required key, keys and command names are
// case-sensitive, unknown keys are ignored, and a whole number out of range is an invalid value
// (70000) where a fraction is an invalid type (1.5).
INSTANTIATE_TEST_SUITE_P(
    Rules, DispatchTable,
    ::testing::Values(
        Case{"text_cmd", R"({"zipPath":"a"})", true, R"(["a",null])"},
        Case{"text_cmd", R"({"zipPath":"a","overrideDir":null,"extra":1})", true, R"(["a",null])"},
        Case{"text_cmd", R"({"zipPath":"a","overrideDir":"d"})", true, R"(["a","d"])"},
        Case{"text_cmd", R"({})", false, "command text_cmd missing required key zipPath"},
        Case{"text_cmd", R"({"zipPath":null})", false,
             "command text_cmd missing required key zipPath"},
        Case{"text_cmd", R"({"zipPath":5})", false,
             "invalid args `zipPath` for command `text_cmd`: invalid type: number 5, expected a "
             "string"},
        Case{"port_cmd", R"({"slug":"x"})", true, "9940"},
        Case{"port_cmd", R"({"slug":"x","port":0})", true, "0"},
        Case{"port_cmd", R"({"slug":"x","port":65535})", true, "65535"},
        Case{"port_cmd", R"({"slug":"x","port":70000})", false,
             "invalid args `port` for command `port_cmd`: invalid value: integer `70000`, "
             "expected u16"},
        Case{"port_cmd", R"({"slug":"x","port":-1})", false,
             "invalid args `port` for command `port_cmd`: invalid value: integer `-1`, expected "
             "u16"},
        Case{"port_cmd", R"({"slug":"x","port":1.5})", false,
             "invalid args `port` for command `port_cmd`: invalid type: number 1.5, expected u16"},
        Case{"need_port", R"({"cs2CfgDir":"c"})", false,
             "command need_port missing required key port"},
        // The first failing argument in row order wins.
        Case{"need_port", R"({"port":"x"})", false,
             "command need_port missing required key cs2CfgDir"},
        Case{"bytes_cmd", R"({"bytes":[80,75,0,255]})", true, "4"},
        Case{"bytes_cmd", R"({"bytes":[80,75,256]})", false,
             "invalid args `bytes` for command `bytes_cmd`: invalid value: integer `256`, "
             "expected u8"},
        Case{"bytes_cmd", R"({"Bytes":[1]})", false,
             "command bytes_cmd missing required key bytes"},
        Case{"list_cmd", R"({"media":["a","b"]})", true, R"(["a","b"])"},
        Case{"list_cmd", R"({"media":["a",1]})", false,
             "invalid args `media` for command `list_cmd`: invalid type: number 1, expected a "
             "string"},
        Case{"json_cmd", R"({"config":{"b":1,"a":[2]}})", true, R"({"b":1,"a":[2]})"},
        Case{"json_cmd", R"({"config":null})", false,
             "command json_cmd missing required key config"},
        Case{"opt_json_cmd", R"({})", true, "null"},
        Case{"opt_json_cmd", R"({"page":null})", true, "null"},
        Case{"opt_json_cmd", R"({"page":{"lang":"de"}})", true, R"({"lang":"de"})"},
        Case{"opt_json_cmd", R"({"page":"de"})", false,
             "invalid args `page` for command `opt_json_cmd`: expected a map"},
        Case{"failing", R"({})", false, "create logs dir: denied"},
        Case{"Text_cmd", R"({})", false, "Command Text_cmd not found"}));

TEST(Dispatch, BinaryBytesTakePrecedenceAndRawPayloadIsRefused) {
  Dispatcher d = make();
  CommandContext ctx;
  std::map<std::string, std::vector<uint8_t>> blobs{{"bytes", {1, 2, 3}}};
  // The JSON has no bytes key at all, so the reply of 3 can only come from the blob map.
  Json none = Json::object();
  auto r = d.dispatch({.name = "bytes_cmd", .args = none, .blobs = &blobs}, ctx);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 3);

  // With raw_payload set, the refusal names the form of the payload instead of reporting a missing
  // key.
  auto raw = d.dispatch({.name = "bytes_cmd", .args = none, .raw_payload = true}, ctx);
  ASSERT_FALSE(raw.ok());
  EXPECT_EQ(raw.error(),
            "command bytes_cmd expected a value for key bytes but the IPC call used a bytes "
            "payload");
}

// What a body returns, of whatever type, is the reply: its value as JSON, null for a Status, an
// error with its code and values as it is.
struct Record {
  std::string name;
  int rounds;
};
// Lets Json be constructed from a Record, which Body needs to turn a Result<Record> into the
// reply.
void to_json(Json& j, const Record& r) { j = {{"name", r.name}, {"rounds", r.rounds}}; }

TEST(Dispatch, ABodysResultIsTheReply) {
  Dispatcher d;
  // The name stays empty until the loop below copies it from the table. The generic parameter lets
  // each body keep its own return type up to Body's constructor, which is what this test is about.
  auto no_args = [](auto body) { return CommandRow{"", {}, std::move(body)}; };
  struct Row {
    const char* name;
    CommandRow row;
    const char* reply;  // null: an error
  };
  // Two bodies capture this by reference, so it must outlive the dispatch calls. It carries a
  // code, a text and a value so that losing one of the three on the way is noticed.
  const Error failure = err("E_SOME_CODE", "it failed", {{"file", "a.json"}});
  Row rows[] = {
      {"done", no_args([](const Args&, CommandContext&) -> Status { return {}; }), "null"},
      {"text", no_args([](const Args&, CommandContext&) -> Result<std::string> {
         return std::string("cfg");
       }),
       R"("cfg")"},
      {"flag", no_args([](const Args&, CommandContext&) -> Result<bool> { return false; }),
       "false"},
      {"record", no_args([](const Args&, CommandContext&) -> Result<Record> {
         return Record{"inferno", 24};
       }),
       R"({"name":"inferno","rounds":24})"},
      {"json", no_args([](const Args&, CommandContext&) -> Result<Json> { return Json::array(); }),
       "[]"},
      {"status_error", no_args([&](const Args&, CommandContext&) -> Status { return failure; }),
       nullptr},
      {"text_error",
       no_args([&](const Args&, CommandContext&) -> Result<std::string> { return failure; }),
       nullptr},
  };
  for (auto& r : rows) {
    r.row.name = r.name;
    // Only the row is moved out; name and reply stay valid for the second loop.
    d.add(std::move(r.row));
  }
  CommandContext ctx;
  Json none = Json::object();
  for (const auto& r : rows) {
    auto reply = d.dispatch({.name = r.name, .args = none}, ctx);
    if (r.reply) {
      ASSERT_TRUE(reply.ok()) << r.name << ": " << reply.error();
      EXPECT_EQ(reply->dump(), r.reply) << r.name;
    } else {
      ASSERT_FALSE(reply.ok()) << r.name;
      EXPECT_EQ(reply.failure().code, failure.code) << r.name;
      EXPECT_EQ(reply.failure().text, failure.text) << r.name;
      EXPECT_EQ(reply.failure().values, failure.values) << r.name;
    }
  }
}

}  // namespace
