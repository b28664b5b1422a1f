/*
 * Checks that taking a byte array out of a message before parsing gives the same result as parsing
 * the whole message. slow_path is the reference; fast_path calls extract_byte_array, parses the
 * text it leaves and falls back to slow_path when there is no extract. The table test sends its
 * messages through both and compares bytes or error text, while the other tests pin the remaining
 * text and the decoded bytes for chosen inputs.
 */
#include "host/bytes_arg.hpp"

#include <gtest/gtest.h>

#include "core/dispatcher.hpp"

namespace mokrel {
namespace {

// What the usual path makes of a message: parse it, then decode args.bytes.
Result<std::vector<uint8_t>> slow_path(std::string_view text) {
  // The third argument turns parser exceptions off, so bad text comes back as a discarded value.
  auto j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return err("parse error");
  // operator[] adds a missing key as null, so a message without the array hands null to the
  // decoder.
  return decode_byte_array(j["args"]["bytes"]);
}

// What the fast path makes of it: extract, parse the rest, then decode as the dispatcher does
// (bytes from the extract when present, else from the rest).
Result<std::vector<uint8_t>> fast_path(std::string_view text) {
  auto ex = extract_byte_array(text, {"args", "bytes"});
  if (!ex) return slow_path(text);
  auto j = Json::parse(ex->rest, nullptr, false);
  if (j.is_discarded()) return err("parse error");
  if (ex->bytes) {
    // The bytes must be cut from the rest, with an empty array left in their place.
    EXPECT_EQ(j["args"]["bytes"], Json::array());
    return *ex->bytes;
  }
  // An extract without bytes means an element was refused; the rest still holds that element, so
  // decoding it gives the error.
  return decode_byte_array(j["args"]["bytes"]);
}

TEST(BytesArg, SameBytesAndSameErrorsAsTheJsonReader) {
  // A parse error anywhere wins over a bad element: in [852,1e999] the 852 is out of range, but
  // 1e999 makes the reader refuse the whole text, so there must be no extract. With a repeated key
  // the last value counts, so [1] followed by [2,3] gives 2 and 3.
  struct Case {
    const char* label;
    std::string text;
    bool fast;  // the array is decoded without the reader
  } cases[] = {
      {"plain", R"({"cmd":"save_avatar","args":{"bytes":[0,1,255,16],"ext":"png"}})", true},
      {"white space", "{ \"args\" : { \"bytes\" : [ 7 ,\n8\t, 9 ] } }", true},
      {"blank after comma", R"({"args":{"bytes":[21, 3, 255 ,4]}})", true},
      {"empty", R"({"args":{"bytes":[]}})", true},
      {"three digits at the very end", R"({"args":{"bytes":[255]}})", true},
      {"minus zero at the end", R"({"args":{"bytes":[-0]}})", true},
      {"minus zero then digit", R"({"args":{"bytes":[1,-01]}})", false},
      {"minus zero", R"({"args":{"bytes":[-0,1]}})", true},
      {"256", R"({"args":{"bytes":[80,75,256]}})", true},
      {"negative", R"({"args":{"bytes":[1,-1]}})", true},
      {"float", R"({"args":{"bytes":[1,2.5]}})", true},
      {"exponent", R"({"args":{"bytes":[1e2]}})", true},
      {"huge", R"({"args":{"bytes":[99999999999999999999999]}})", true},
      {"string element", R"({"args":{"bytes":[1,"2"]}})", true},
      {"nested array", R"({"args":{"bytes":[[1]]}})", true},
      {"null element", R"({"args":{"bytes":[null]}})", true},
      {"not an array", R"({"args":{"bytes":"AQID"}})", false},
      {"absent", R"({"args":{"ext":"png"}})", false},
      {"last duplicate wins", R"({"args":{"bytes":[1],"bytes":[2,3]}})", true},
      {"later args win", R"({"args":{"bytes":[1]},"args":{"ext":"x"}})", false},
      {"decoy in a string", R"({"args":{"ext":"\"bytes\":[9]","bytes":[4]}})", true},
      {"escaped key", R"({"args":{"by\u0074es":[5]}})", true},
      {"leading zero", R"({"args":{"bytes":[01]}})", false},
      {"trailing comma", R"({"args":{"bytes":[1,]}})", false},
      {"bad tail", R"({"args":{"bytes":[1]}} x)", false},
      {"overflowing number after a bad one", R"({"args":{"bytes":[852,1e999]}})", false},
      {"invalid UTF-8 in a later string", "{\"args\":{\"bytes\":[852,\"\xFF\"]}}", false},
      {"other member first", R"({"key":"k","args":{"config":{"bytes":[1]},"bytes":[6]}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto ex = extract_byte_array(c.text, {"args", "bytes"});
    // An extract is also expected for [80,75,256], although it carries no bytes.
    EXPECT_EQ(ex.has_value(), c.fast);
    auto want = slow_path(c.text);
    auto got = fast_path(c.text);
    // When just one path failed, the message shows that path's error.
    ASSERT_EQ(got.ok(), want.ok()) << (got.ok() ? want.error() : got.error());
    if (want.ok())
      EXPECT_EQ(*got, *want);
    else
      EXPECT_EQ(got.error(), want.error());
  }
}

TEST(BytesArg, ErrorWordingReachesThePageUnchanged) {
  // 80 and 75 fit in a byte and leave the rest; 256 does not, so it alone stays and the decoder's
  // message names it.
  auto ex = extract_byte_array(R"({"args":{"bytes":[80,75,256]}})", {"args", "bytes"});
  ASSERT_TRUE(ex);
  EXPECT_FALSE(ex->bytes);
  EXPECT_EQ(ex->rest, R"({"args":{"bytes":[256]}})");
  auto j = Json::parse(ex->rest);
  EXPECT_EQ(decode_byte_array(j["args"]["bytes"]).error(),
            "invalid value: integer `256`, expected u8");
}

TEST(BytesArg, TopLevelKey) {
  auto ex = extract_byte_array(R"({"bytes":[1,2],"ext":"gif"})", "bytes");
  ASSERT_TRUE(ex && ex->bytes);
  EXPECT_EQ(*ex->bytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(ex->rest, R"({"bytes":[],"ext":"gif"})");
  // Short elements right before the end of the text.
  for (const char* text : {R"({"bytes":[25]})", R"({"bytes":[7,255]})", R"({"bytes":[ 200 ]})"}) {
    // In the first text only two characters follow the digits of 25.
    auto e = extract_byte_array(text, "bytes");
    ASSERT_TRUE(e && e->bytes) << text;
    EXPECT_EQ(*e->bytes, decode_byte_array(Json::parse(text)["bytes"]).value()) << text;
  }
}

}  // namespace
}  // namespace mokrel
