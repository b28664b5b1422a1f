/*
 * Pins down how the offsets text is read: which spellings of a line count, which gaps are fatal
 * and what is reported as missing. Each test builds a complete text with all_keys_except(), spoils
 * or extends it in one respect, and parses it into a fresh Offsets. A fresh object matters because
 * parsing adds to the table and the missing list already there.
 */
#include "base/plovik_offsets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plovik {
namespace {

// Gives key number k the value 100 + k, so a value read from the wrong line shows up. An empty
// skip matches no name and yields the complete text; the text ends in a line feed, so a test can
// append its own line.
std::string all_keys_except(std::string_view skip) {
  std::string text;
  for (int k = 0; k < kKeyCount; ++k) {
    if (kKeyNames[k] == skip) continue;
    text += std::string(kKeyNames[k]) + "=" + std::to_string(100 + k) + "\n";
  }
  return text;
}

TEST(Offsets, ValuesAsTheFileWritesThem) {
  struct Case {
    const char* line;
    int64_t want;  // value of dwGameRules
    bool found;
  };
  // The first "=" splits the line and the number ends at the first non-digit. So "0x1A0" reads as
  // 0 and "+77=5" as 77, while text with no digits counts as a found 0.
  const Case cases[] = {
      {"dwGameRules=26000\n", 26000, true},
      {"dwGameRules = 26000\n", kAbsent, false},  // the key ends in a blank
      {"dwGameRules=   26000\n", 26000, true},
      {"dwgamerules=26000\n", kAbsent, false},
      {"dwGameRules=1\ndwGameRules=2\n", 2, true},
      {"dwGameRules=0x1A0\n", 0, true},
      {"dwGameRules=512 # rules object\n", 512, true},
      {"dwGameRules=+77=5\n", 77, true},
      {"dwGameRules=-12\r\n", -12, true},
      {"dwGameRules=abc\n", 0, true},
      {"dwGameRules=99999999999999999999\n", INT64_MAX, true},
      {"dwGameRules=-99999999999999999999\n", INT64_MIN, false},  // the absent value itself
      {"dwGameRules=9223372036854775807\n", INT64_MAX, true},
      {"dwGameRules=77", 77, true},  // last line without a line feed
  };
  for (const Case& c : cases) {
    Offsets off;
    parse_offsets(all_keys_except("dwGameRules") + c.line, off);
    EXPECT_EQ(off[kGameRules], c.want) << c.line;
    // All other keys are present, so the list equals this one name exactly when the line gave no
    // usable value.
    EXPECT_EQ(off.missing == "dwGameRules", !c.found) << c.line << " -> " << off.missing;
  }
}

TEST(Offsets, CoreKeysDecideWhetherTheReaderWorks) {
  Offsets ok;
  EXPECT_TRUE(parse_offsets(all_keys_except(""), ok));
  EXPECT_EQ(ok.missing, "");
  // The link is the ninth name, so its line says 108; the parser adds 8 and the stride is 116.
  EXPECT_EQ(ok.identity_stride(), 100 + kNextByClass + 8);
  EXPECT_EQ(ok.build(), 100);

  Offsets no_build;
  // build is not a core key: it is listed as missing, but the parse still succeeds.
  EXPECT_TRUE(parse_offsets(all_keys_except("build"), no_build));
  EXPECT_EQ(no_build.missing, "build");
  EXPECT_EQ(no_build.build(), INT64_MIN);

  Offsets no_core;
  EXPECT_FALSE(parse_offsets(all_keys_except("CCSPlayerController.m_hPlayerPawn"), no_core));
  EXPECT_EQ(no_core.missing, "CCSPlayerController.m_hPlayerPawn");

  // The core check must run before 8 is added to the link. Afterwards, the absent value plus 8
  // would no longer look absent.
  Offsets no_stride;
  EXPECT_FALSE(parse_offsets(all_keys_except("CEntityIdentity.m_pNextByClass"), no_stride));

  // Lookup order, not file order.
  std::string text = all_keys_except("dwPlantedC4");
  // Overwrites the 11 letters of the name and keeps the "=", so the line stays well formed under a
  // key nobody looks up.
  text.replace(text.find("dwGameRules="), 11, "xwGameRules");
  Offsets two;
  EXPECT_TRUE(parse_offsets(text, two));
  EXPECT_EQ(two.missing, "dwGameRules, dwPlantedC4");

  Offsets empty;
  EXPECT_FALSE(parse_offsets("no usable line\n", empty));
  std::string every;
  // Rebuilds the list the way lookup() does, with a separator before each name but the first.
  for (int k = 0; k < kKeyCount; ++k) every += std::string(k ? ", " : "") + kKeyNames[k];
  EXPECT_EQ(empty.missing, every);
}

TEST(Offsets, LongLinesAreReadInPiecesOf255Bytes) {
  // 300 bytes plus a line feed: the first 255 bytes hold no "=", the other 45 hold a key.
  std::string line(255 - 10, '#');
  line += "abcdefghij";  // ends the first piece
  std::string tail = "dwGameRules=4242";
  // 29 blanks fill the second piece up to 45 bytes; the number ends at the first of them.
  line += tail + std::string(300 - 255 - tail.size(), ' ') + "\n";
  ASSERT_EQ(line.size(), 301u);
  Offsets off;
  parse_offsets(all_keys_except("dwGameRules") + line, off);
  EXPECT_EQ(off[kGameRules], 4242);

  // A key that straddles the cut is split into two pieces and is not found.
  const std::string cut = std::string(250, '#').append("dwGameRules=5\n");
  Offsets off2;
  parse_offsets(all_keys_except("dwGameRules") + cut, off2);
  EXPECT_EQ(off2.missing, "dwGameRules");
}

TEST(Offsets, CrLfAndBomAndPort) {
  std::string crlf;
  for (char c : all_keys_except("")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Offsets a, b;
  EXPECT_TRUE(parse_offsets(crlf, a));
  EXPECT_TRUE(parse_offsets(all_keys_except(""), b));
  // Compares the whole arrays, so a carriage return that disturbed even one value would show.
  EXPECT_EQ(std::vector<int64_t>(a.value, a.value + kKeyCount),
            std::vector<int64_t>(b.value, b.value + kKeyCount));

  Offsets bom;
  parse_offsets("\xEF\xBB\xBF" + all_keys_except(""), bom);
  // The mark sticks to the first key of the text, so only build is lost.
  EXPECT_EQ(bom.missing, "build");

  // Zero, negative and too large ports fall back to the default, just like a missing line. 1 and
  // 65535 are the outermost values taken.
  const std::pair<const char*, uint16_t> ports[] = {
      {"", 9941},      {"port=0\n", 9941},      {"port=65536\n", 9941},       {"port=-5\n", 9941},
      {"port=1\n", 1}, {"port=65535\n", 65535}, {"port=31337 # dev\n", 31337}};
  for (const auto& [line, want] : ports) {
    Offsets off;
    parse_offsets(all_keys_except("") + line, off);
    EXPECT_EQ(off.port(), want) << line;
    EXPECT_EQ(off.missing, "") << line;
  }
}

// The secret is text, kept to letters and digits: whatever else the line holds cannot leak
// into the JSON line it is sent in.
TEST(Offsets, SecretIsTheLettersAndDigitsOfItsLine) {
  // Reading stops at the first other character, so a leading blank leaves the secret empty. A
  // later line replaces an earlier one.
  const std::pair<const char*, const char*> secrets[] = {{"", ""},
                                                         {"secret=a1B2c3\n", "a1B2c3"},
                                                         {"secret=a1b2\r\n", "a1b2"},
                                                         {"secret=ab\"},\"x\":\"1\n", "ab"},
                                                         {"secret= ab\n", ""},
                                                         {"secret=one\nsecret=two\n", "two"}};
  for (const auto& [line, want] : secrets) {
    Offsets off;
    EXPECT_TRUE(parse_offsets(all_keys_except("") + line, off)) << line;
    EXPECT_EQ(off.secret, want) << line;
    EXPECT_EQ(off.missing, "") << line;
  }
}

}  // namespace
}  // namespace plovik
