/*
 * Checks the field readers by table: a shared sample object is read under each key by several
 * readers at once, so a row shows how the same member looks to each of them. Separate cases cover
 * NaN, values that are not objects, and the range check on a bare value.
 */
#include "serverkit/json_fields.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace serverkit {
namespace {

// One object holding a member of every kind, read by each reader.
const Json& sample() {
  // Parsed once and shared by the tests, hence const. The parser stores 7 as an unsigned integer
  // and -3 as a signed one, which is what id_field tells apart.
  static const Json j = Json::parse(R"({
    "int": 7, "neg": -3, "frac": 2.75, "big": 1e12, "huge_id": 76561198000000001,
    "text": "de_dust2", "yes": true, "no": false, "null": null, "list": [1], "obj": {"a": 1}
  })");
  return j;
}

TEST(JsonFields, NumbersAreReadOnlyFromNumbersInRange) {
  struct Case {
    const char* key;
    std::optional<double> within;  // number_field, default range
    double clamped;                // clamped_number, fallback -1, range [-5, 5]
    int whole;                     // int_field, fallback -1
  } cases[] = {
      {"int", 7, 5, 7},
      {"neg", -3, -3, -3},
      {"frac", 2.75, 2.75, 2},
      {"big", std::nullopt, 5, -1},
      {"text", std::nullopt, -1, -1},
      {"yes", std::nullopt, -1, -1},
      {"null", std::nullopt, -1, -1},
      {"list", std::nullopt, -1, -1},
      {"missing", std::nullopt, -1, -1},
  };
  // The row "big" shows the three readers part ways: 1e12 lies outside number_field's default
  // range, clamped_number pulls it to 5, and int_field falls back to -1.
  for (const auto& c : cases) {
    EXPECT_EQ(number_field(sample(), c.key), c.within) << c.key;
    EXPECT_EQ(clamped_number(sample(), c.key, -1, -5, 5), c.clamped) << c.key;
    EXPECT_EQ(int_field(sample(), c.key, -1), c.whole) << c.key;
  }
  // JSON text cannot spell NaN, so this value is built in code.
  Json nan = {{"x", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(number_field(nan, "x"), std::nullopt);
  EXPECT_EQ(clamped_number(nan, "x", 4), 4);
}

TEST(JsonFields, OtherKindsReadAsTheirEmptyValue) {
  struct Case {
    const char* key;
    std::int64_t integer;  // fallback -1
    std::string text, id;
    bool flag;
  } cases[] = {
      {"int", 7, "", "7", false},
      {"neg", -3, "", "", false},  // a signed integer is no id
      {"frac", -1, "", "", false},
      {"huge_id", 76561198000000001, "", "76561198000000001", false},
      {"text", -1, "de_dust2", "de_dust2", false},
      {"yes", -1, "", "", true},
      {"no", -1, "", "", false},
      {"obj", -1, "", "", false},
      {"missing", -1, "", "", false},
  };
  // "huge_id" lies above 2^53, so a reader that went through double could not give back its last
  // digit.
  for (const auto& c : cases) {
    EXPECT_EQ(integer_field(sample(), c.key, -1), c.integer) << c.key;
    EXPECT_EQ(text_field(sample(), c.key), c.text) << c.key;
    EXPECT_EQ(id_field(sample(), c.key), c.id) << c.key;
    EXPECT_EQ(flag_field(sample(), c.key), c.flag) << c.key;
  }
}

TEST(JsonFields, AValueThatIsNoObjectHasNoMembers) {
  // The array does have an element 0, but the key "0" must not reach it.
  for (const Json& v : {Json::array({1, 2}), Json("text"), Json(3), Json(nullptr)}) {
    EXPECT_EQ(number_field(v, "0"), std::nullopt);
    EXPECT_EQ(clamped_int(v, "0", 9), 9);
    EXPECT_EQ(text_field(v, "0"), "");
    EXPECT_FALSE(flag_field(v, "0"));
  }
}

// Both ends of the range count as inside. 80.0 is refused although it is whole, because the check
// goes by the stored kind and not the value.
TEST(JsonFields, WholeWithinTakesIntegersInTheRangeOnly) {
  struct Case {
    Json v;
    bool ok;
  } cases[] = {{1, true}, {65535, true}, {0, false}, {65536, false}, {80.0, false}, {"80", false}};
  for (const auto& c : cases) EXPECT_EQ(whole_within(c.v, 1, 65535), c.ok) << c.v.dump();
}

}  // namespace
}  // namespace serverkit
