/*
 * Tests pack installation against real temporary folders and the engine against a scripted series
 * of posts. Archives are built in memory by zip_of and passed through open_pack to install_pack,
 * with a listing of the whole temporary tree taken before and after to show that a refused pack
 * changes nothing. The engine test feeds one engine posts with rising times, so its steps depend
 * on each other: a changed time or an added post shifts the turns and waits that later
 * expectations rest on.
 */
#include "features/cinematics.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/zip/zip_writer.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using Json = mokrel::Json;

// The numbers are tied to the engine test: two route shots of 3000 ms exactly fill the quiet start
// of 6 seconds, and the base shots come out as T spawn, CT spawn, T ramp.
const char* const kManifest = R"({"base":[{"name":"T spawn","side":"T","durMs":8000},
  {"name":"CT spawn","side":"CT","durMs":8000},{"name":"T ramp","side":"T","durMs":7000}],
  "shots":[{"name":"a-site/palace","durMs":4000}],
  "routes":[{"name":"A split","shots":["ramp","palace"],"shotMs":3000}],"quietStartSeconds":6})";

// A zip of `entries` (name, content); `link` names an entry stored as a symbolic link.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries,
                   const std::string& link = "") {
  testing::TempDir tmp;
  fs::path p = tmp.path() / "p.zip";
  // The zip is written to a file and read back as bytes, so the temporary folder can go away when
  // this function returns.
  auto w = mokrel::zip::Writer::create(p, {});
  for (const auto& [name, text] : entries) {
    EXPECT_TRUE(w->start_entry(name));
    EXPECT_TRUE(w->write_entry({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  }
  EXPECT_TRUE(w->finish());
  std::string bytes = testing::read_bytes(p);
  // Mark the link in the central directory: external attributes hold the Unix mode.
  for (std::size_t at = bytes.find("PK\x01\x02"); !link.empty() && at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 4)) {
    // In a central directory header the name length is a little-endian 16-bit value at offset 28,
    // the external attributes are at 38 and the name starts at 46.
    std::size_t name_len = std::uint8_t(bytes[at + 28]) | std::uint8_t(bytes[at + 29]) << 8;
    if (bytes.compare(at + 46, name_len, link) != 0) continue;
    // The Unix mode belongs in the upper 16 bits, which is where is_link looks. Only the
    // attributes are patched; the host system that is_link also tests stays as the writer stored
    // it.
    std::uint32_t attrs = std::uint32_t(S_IFLNK | 0777) << 16;
    for (int i = 0; i < 4; ++i) bytes[at + 38 + i] = static_cast<char>(attrs >> (8 * i));
  }
  return bytes;
}

std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string());
  // Directory iteration has no fixed order, so the list is sorted to make two listings comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CinematicsPack, CannotWriteOutsideItsFolder) {
  testing::TempDir tmp;
  // The packs folder lies two levels down on purpose: from a staging folder inside it,
  // "../../escape.txt" would land in "tavrel", still within the tree that listing covers.
  fs::path packs = tmp.path() / "tavrel" / "cinematics";
  auto installed = install_pack(
      packs, "mirage", open_pack(zip_of({{"pack.json", kManifest}, {"campaths/a.campath", "A"}})));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->base.size(), 3u);
  auto before = listing(tmp.path());

  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string link, error;
  } cases[] = {
      {{{"pack.json", kManifest}, {"../../escape.txt", "x"}},
       "",
       "unsafe member path: ../../escape.txt"},
      {{{"pack.json", kManifest}, {"campaths/../../../x", "x"}},
       "",
       "unsafe member path: campaths/../../../x"},
      {{{"pack.json", kManifest}, {"/tmp/abs", "x"}}, "", "unsafe member path: /tmp/abs"},
      {{{"pack.json", kManifest}, {"..\\win.txt", "x"}}, "", "unsafe member path: ..\\win.txt"},
      {{{"pack.json", kManifest}, {"C:/x.txt", "x"}}, "", "unsafe member path: C:/x.txt"},
      {{{"pack.json", kManifest}, {"out", "../../../etc"}}, "out", "unsafe member path: out"},
      {{{"campaths/a.campath", "A"}}, "", "a pack holds no pack.json"},
      {{{"pack.json", R"({"base":[{"name":"a/b","side":"T","durMs":1}]})"}},
       "",
       "pack.json: base[0]: needs name, side T or CT, durMs"},
  };
  // The cases run against an installed pack, so an equal listing shows both that no file escaped
  // and that no staging folder stayed behind. The "out" entry has a harmless name and is refused
  // only for being a link.
  for (const auto& c : cases) {
    auto r = install_pack(packs, "mirage", open_pack(zip_of(c.entries, c.link)));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    // Nothing written anywhere, the installed pack untouched.
    EXPECT_EQ(listing(tmp.path()), before) << c.error;
  }
  EXPECT_FALSE(install_pack(packs, "mirage", open_pack("PACK")));
  EXPECT_EQ(listing(tmp.path()), before);
  EXPECT_EQ(testing::read_bytes(packs / "mirage" / "campaths" / "a.campath"), "A");

  // A good pack replaces the old one whole.
  ASSERT_TRUE(install_pack(
      packs, "mirage", open_pack(zip_of({{"pack.json", kManifest}, {"campaths/b.campath", "B"}}))));
  // The file found only in the first pack must be gone, which shows that the folder was swapped
  // and not merged.
  EXPECT_FALSE(fs::exists(packs / "mirage" / "campaths" / "a.campath"));
  EXPECT_EQ(installed_pack_maps(packs), std::vector<std::string>{"mirage"});
}

// Two players make the health total 200 by default; passing 80 lowers it to 180, which the engine
// takes as damage. Without a countdown the phase_countdowns member is left out altogether.
Json post(const std::string& round_phase, const std::string& countdown = "", int health = 100) {
  Json p = {{"round", {{"phase", round_phase}}},
            {"allplayers",
             {{"1", {{"state", {{"health", health}}}}}, {"2", {{"state", {{"health", 100}}}}}}}};
  if (!countdown.empty()) p["phase_countdowns"] = {{"phase", countdown}};
  return p;
}

TEST(CinematicsEngine, BaseShotsInFreezetimeAndPausesRoutesAtTheStartShotsInQuietMoments) {
  auto pack = parse_pack_manifest(kManifest);
  ASSERT_TRUE(pack) << pack.error();
  CinematicsEngine e;
  CinematicsInputs in{true, true, true, true, true, "mirage", &*pack};
  EXPECT_EQ(e.next(in)["name"], "T spawn");
  e.on_post(post("freezetime"), in, 1000);
  EXPECT_EQ(e.active(1000), (Json{{"name", "T spawn"}, {"startedAt", 1000}, {"durMs", 8000}}));
  EXPECT_EQ(e.next(in)["name"], "CT spawn");
  // The first shot ran from 1000 for 8000 ms, so it ends exactly at 9000; the end time itself
  // already counts as over.
  e.on_post(post("freezetime"), in, 9000);  // ended: T and CT in turns
  EXPECT_EQ(e.active(9000)["name"], "CT spawn");
  // Live: back to the player, then the round-start route.
  e.on_post(post("live"), in, 12000);
  EXPECT_EQ(e.active(12000)["name"], "ramp");
  e.on_post(post("live"), in, 15000);
  EXPECT_EQ(e.active(15000)["name"], "palace");
  e.on_post(post("live"), in, 18000);  // the quiet start is over
  EXPECT_TRUE(e.active(18000).is_null());
  // Ten quiet seconds later an in-round shot; damage ends it.
  e.on_post(post("live"), in, 22000);
  EXPECT_EQ(e.active(22000)["name"], "a-site/palace");
  e.on_post(post("live", "", 80), in, 23000);
  EXPECT_TRUE(e.active(23000).is_null());
  // A tactical pause plays base shots again, carrying the turn on.
  e.on_post(post("live", "timeout_t"), in, 30000);
  EXPECT_EQ(e.active(30000)["name"], "T ramp");

  EXPECT_EQ(e.in_round(in),
            (Json{{"ready", true}, {"shots", {"a-site/palace"}}, {"reason", nullptr}}));
  EXPECT_EQ(e.early(in)["seconds"], 6);
  // The inputs are given in member order: enabled, in_round, early, model_loaded,
  // reader_connected, map, pack. A null expectation means ready, as in the rows where a missing
  // model or reader stops in-round shots but not the routes.
  struct Case {
    CinematicsInputs in;
    const char* in_round;
    const char* early;
  } cases[] = {
      {{true, false, false, true, true, "mirage", &*pack}, "off", "off"},
      {{true, true, true, false, true, "mirage", &*pack}, "no_model", nullptr},
      {{true, true, true, true, false, "mirage", &*pack}, "no_dll", nullptr},
      {{true, true, true, true, true, "", nullptr}, "no_map", "no_map"},
      {{true, true, true, true, true, "nuke", nullptr}, "no_shots", "no_shots"},
  };
  for (const auto& c : cases) {
    Json r = e.in_round(c.in), x = e.early(c.in);
    EXPECT_EQ(r["reason"], c.in_round ? Json(c.in_round) : Json(nullptr));
    EXPECT_EQ(x["reason"], c.early ? Json(c.early) : Json(nullptr));
  }
  CinematicsPack no_window = *pack;
  // The copy keeps its routes, so the zero window is the only thing left that can hold the routes
  // back.
  no_window.quiet_start_s = 0;
  EXPECT_EQ(e.early({true, true, true, true, true, "mirage", &no_window})["reason"], "no_window");
}

}  // namespace
}  // namespace tavrel
