/*
 * Imports small HUD packages into a temporary home and compares the installed folder, file by file
 * and byte by byte, with a map of what must be there. Packages come from real archivers or are
 * assembled in memory, and go in through `import_hud` as a path or `import_hud_bytes` as bytes;
 * several tests run both ways because they must end alike. Refusals are judged by error text, an
 * unchanged installation and an empty `_tmp`. Failures in mid-install come from the hook set with
 * `set_import_fault`, which outlives a single import and so is cleared after each test. Crashes
 * and disk errors are played out in forked children, whose results the parent checks.
 */
#include "huds/hud_import.hpp"

#include "base/error_codes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <lzma.h>
#include <zstd.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <sstream>

#include "huds/hud_commands.hpp"
#include "huds/hud_files.hpp"
#include "huds/hud_rows.hpp"
#include "huds/hud_staging.hpp"
#include "huds/huds_test_util.hpp"
#include "core/dispatcher.hpp"
#include "core/migrations.hpp"
#include "plugins/sql/sql_service.hpp"
#include "services/temp_home_test_util.hpp"
#include "zip_test_util.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using host::Json;
using Files = std::map<std::string, std::string>;
using zip::testing::as_bytes;
using zip::testing::read_bytes;
using zip::testing::tree;

// Leaves out `entry`, so packages using it rely on the default `index.html` and must carry that
// file. Size checks add `kManifest.size()`, so its length may change freely, but the slug must
// stay `demo` because the tests look in `huds/demo`.
const std::string kManifest = R"({"name":"Demo HUD","slug":"demo","version":"2.1","tags":["a"]})";

// Text that every method actually compresses (tools store tiny or random files as they are).
std::string body(std::string_view word) {
  // The 400 lines repeat with a period of seven ("index 0" to "index 6", then "index 0" again),
  // which gives every codec something to shorten.
  std::string s;
  for (int i = 0; i < 400; ++i) s += std::string(word) + " " + std::to_string(i % 7) + "\n";
  return s;
}

// The two nested paths make the import create parent folders, one of them two levels deep.
Files demo_files() {
  return {{"manifest.json", kManifest},
          {"index.html", "<!doctype html>" + body("index")},
          {"css/site.css", body("body{color:red}")},
          {"img/deep/logo.svg", body("<svg/>")}};
}

// Parent folders are made first because an ofstream does not create them. Each stream is a
// temporary that closes at the end of its statement, so the content is on disk before an archiver
// reads the folder.
void write_tree(const fs::path& root, const Files& files) {
  for (const auto& [name, content] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << content;
  }
}

// Turns text into bytes so that an expected set of files can be compared directly with what `tree`
// reads from disk.
std::map<std::string, std::vector<uint8_t>> as_tree(const Files& files) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& [k, v] : files) out[k] = as_bytes(v);
  return out;
}

// A stored archive with the entries exactly as named, in order.
std::vector<uint8_t> stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Takes a list of pairs and not `Files`, because a map would sort the names and drop repeats,
  // and some tests depend on order or on a name that occurs twice. Method 0 means stored, so the
  // packed and the plain bytes are the same.
  std::vector<zip::testing::RawEntry> raw;
  for (const auto& [name, content] : entries)
    raw.push_back({name, 0, as_bytes(content), as_bytes(content)});
  return zip::testing::assemble(raw);
}

// Gives each test its own home and work folder. Tests install under `root()` and keep packages in
// `work`, so a package file never shows up in a comparison of the installed tree.
class HudImport : public ::testing::Test {
 protected:
  testing::TempHome home;
  mokrel::testing::TempDir work;
  fs::path root() const { return home.data() / "huds"; }
  // The hook is not tied to a fixture object, so one left set by a test, even one that stopped at
  // a failed ASSERT, would break imports in the tests after it.
  void TearDown() override { set_import_fault({}); }

  // Names whatever an import left in the staging folder. A missing `_tmp` counts as empty, and so
  // does an existing `_tmp` with nothing in it; only its contents matter.
  std::vector<std::string> tmp_leftovers() const {
    std::vector<std::string> out;
    if (fs::exists(root() / "_tmp"))
      for (const auto& e : fs::directory_iterator(root() / "_tmp"))
        out.push_back(e.path().filename().string());
    return out;
  }

  // Builds a package from `files` with `tool` (a command run inside the package folder that
  // writes ../pkg.zip), returns its path.
  fs::path make_package(const std::string& label, const Files& files,
                        const std::vector<std::string>& tool) {
    // Each label has its own folder, so packages from different tools do not mix. The archive is
    // written beside `src` and not inside it, otherwise the tool could pack its own output.
    auto src = work.path() / label / "src";
    write_tree(src, files);
    std::vector<std::string> argv = tool;
    // `OUT` becomes the full path of the archive, since the tool runs with `src` as its working
    // folder. Only an argument that is exactly `OUT` is replaced.
    for (auto& a : argv)
      if (a == "OUT") a = (work.path() / label / "pkg.zip").string();
    EXPECT_TRUE(zip::testing::run_tool(src, argv)) << label;
    return work.path() / label / "pkg.zip";
  }
};

// No installed tool writes Zstandard or XZ entries into a zip everywhere: those packages are
// packed here from frames made by the codec libraries.
std::vector<uint8_t> zstd_frame(const std::string& s) {
  // The buffer starts at the library's worst-case size and is then cut to the length
  // `ZSTD_compress` returns; without the cut, the entry would carry trailing zeros after the
  // frame.
  std::vector<uint8_t> out(ZSTD_compressBound(s.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 19));
  return out;
}
std::vector<uint8_t> xz_stream(const std::string& s) {
  // Same pattern as for Zstandard, except that the encoder reports the written length through
  // `used`, which must start at 0 because it is also the position where writing begins.
  std::vector<uint8_t> out(lzma_stream_buffer_bound(s.size()));
  size_t used = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(s.data()),
                          s.size(), out.data(), &used, out.size());
  out.resize(used);
  return out;
}

// One way of packing: either `tool` is a command line or `codec` packs the entries here. `method`
// is the compression number that the finished archive must show.
struct Method {
  const char* label;
  std::vector<std::string> tool;  // empty: packed here with `codec`
  uint16_t method = 0;
  std::vector<uint8_t> (*codec)(const std::string&) = nullptr;
};

// Installs the same four files once per method and per way of handing the package over. Every
// round after the first replaces an existing `demo`, so the exact comparison also shows that
// nothing of the previous round remains, in particular not its `_pack.zip`.
TEST_F(HudImport, EveryCompressionMethodByPathAndByBytes) {
  std::vector<Method> methods = {
      {"7z-store", {"7z", "a", "-tzip", "-mm=Copy", "OUT", "."}, zip::kStored},
      {"7z-deflate", {"7z", "a", "-tzip", "-mm=Deflate", "OUT", "."}, zip::kDeflate},
      {"7z-deflate64", {"7z", "a", "-tzip", "-mm=Deflate64", "OUT", "."}, zip::kDeflate64},
      {"7z-bzip2", {"7z", "a", "-tzip", "-mm=BZip2", "OUT", "."}, zip::kBzip2},
      {"7z-lzma", {"7z", "a", "-tzip", "-mm=LZMA", "OUT", "."}, zip::kLzma},
      {"zip-store", {"zip", "-r", "-X", "-Z", "store", "OUT", "."}, zip::kStored},
      {"zip-deflate", {"zip", "-r", "-X", "-Z", "deflate", "OUT", "."}, zip::kDeflate},
      {"zip-bzip2", {"zip", "-r", "-X", "-Z", "bzip2", "OUT", "."}, zip::kBzip2},
      {"bsdtar-deflate",
       {"bsdtar", "--format", "zip", "--options", "zip:compression=deflate", "-cf", "OUT",
        "manifest.json", "index.html", "css", "img"},
       zip::kDeflate},
      {"zstd", {}, zip::kZstd, zstd_frame},
      {"xz", {}, zip::kXz, xz_stream},
  };
  Files files = demo_files();
  // The reported size is the sum of the unpacked entries, manifest included. It does not depend on
  // the method, and the `_pack.zip` that the import adds is not part of it.
  uint64_t expected_size = 0;
  for (const auto& [k, v] : files) expected_size += v.size();

  for (const auto& m : methods) {
    fs::path pkg;
    if (m.tool.empty()) {
      // Both the packed and the plain bytes go into the raw entry, because the archive has to
      // describe the unpacked content as well as hold the packed one.
      std::vector<zip::testing::RawEntry> raw;
      for (const auto& [name, content] : files)
        raw.push_back({name, m.method, m.codec(content), as_bytes(content)});
      pkg = work.path() / m.label / "pkg.zip";
      zip::testing::write_bytes(pkg, zip::testing::assemble(raw));
    } else {
      pkg = make_package(m.label, files, m.tool);
    }
    auto bytes = read_bytes(pkg);
    ASSERT_FALSE(bytes.empty()) << m.label;
    {
      // Confirms that the archive really uses the method under test. An archiver may fall back to
      // storing a file, and the round would then pass without touching the decoder it is meant
      // for.
      auto r = zip::Reader::open_memory(bytes);
      ASSERT_TRUE(r.ok()) << m.label;
      EXPECT_EQ(r->entries()[*r->find("index.html")].method, m.method) << m.label;
    }

    for (int by_bytes = 0; by_bytes < 2; ++by_bytes) {
      SCOPED_TRACE(std::string(m.label) + (by_bytes ? " by bytes" : " by path"));
      auto h = by_bytes ? import_hud_bytes(bytes) : import_hud(pkg.string());
      ASSERT_TRUE(h.ok()) << h.error();
      EXPECT_EQ(h->size, expected_size);
      EXPECT_EQ(h->install_dir, (root() / "demo").string());
      auto want = as_tree(files);
      // The original package is kept in the installed folder byte for byte, so it joins the
      // expected tree in addition to the package's own files.
      want["_pack.zip"] = bytes;
      EXPECT_EQ(tree(root() / "demo"), want);
      EXPECT_TRUE(tmp_leftovers().empty());
    }
  }
}

// Goes through the dispatcher and not through `import_hud` directly, so it covers argument
// passing, the library row written by `hud_row_writer`, and the JSON answer built from both.
TEST_F(HudImport, TheImportCommandsListTheHudAndAnswerItsRow) {
  auto sql = std::make_shared<host::plugins::SqlService>(
      [this] { return std::optional(home.data()); }, migration_sets());
  Dispatcher d;
  add_hud_commands(d, hud_row_writer(sql, kDatabaseUrl));
  CommandContext ctx;
  auto pkg = work.path() / "p.zip";
  // `css/` is a folder entry with no content: it must be accepted and adds nothing to the size.
  zip::testing::write_bytes(
      pkg, stored_zip({{"manifest.json", R"({"slug":"demo","name":"Demo","tags":["x"]})"},
                       {"index.html", "hi"},
                       {"css/", ""},
                       {"css/a.css", "abc"}}));
  Json args = {{"zipPath", pkg.string()}};
  auto r = d.dispatch({.name = "import_hud", .args = args}, ctx);
  ASSERT_TRUE(r.ok()) << r.error();
  Json row = *r;
  ASSERT_TRUE(row["id"].is_string());
  ASSERT_TRUE(row["installed_at"].is_number_integer());
  EXPECT_EQ(row["updated_at"], row["installed_at"]);
  // The installed-HUD record, then the row's id and times.
  std::vector<std::string> keys;
  // Collects the keys in the order the object yields them, so the order of the fields in the
  // answer is checked along with their presence.
  for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"slug", "name", "version", "author", "description",
                                            "primary_color", "entry", "tags", "size", "install_dir",
                                            "id", "installed_at", "updated_at"}));
  EXPECT_EQ(row["install_dir"], (home.data() / "huds" / "demo").string());
  // These four differ from run to run or depend on the temporary folder, so they are checked above
  // and removed before the exact text comparison. The size of 47 is 42 bytes of manifest, 2 of
  // `index.html` and 3 of `css/a.css`.
  for (const char* moving : {"id", "installed_at", "updated_at", "install_dir"}) row.erase(moving);
  EXPECT_EQ(row.dump(), R"({"slug":"demo","name":"Demo","version":"","author":"",)"
                        R"("description":"","primary_color":"#c026d3","entry":"index.html",)"
                        R"("tags":["x"],"size":47})");

  // A re-import of the slug keeps the row's id and first install time; each way of handing
  // the package over answers the same row.
  std::map<std::string, std::vector<uint8_t>> blobs{{"bytes", read_bytes(pkg)}};
  Json byte_args = {{"bytes", read_bytes(pkg)}};
  // The null pointer stands for the round that passes the bytes inside the JSON arguments; the
  // other round passes them as a blob with empty arguments. The cast gives both list elements the
  // same type, which the braced list needs.
  for (auto* blob_map : {static_cast<decltype(&blobs)>(nullptr), &blobs}) {
    auto again =
        blob_map ? d.dispatch(
                       {.name = "import_hud_bytes", .args = Json::object(), .blobs = blob_map}, ctx)
                 : d.dispatch({.name = "import_hud_bytes", .args = byte_args}, ctx);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ((*again)["id"], (*r)["id"]);
    EXPECT_EQ((*again)["installed_at"], (*r)["installed_at"]);
    // Greater or equal, because two imports may fall within the same tick of the clock.
    EXPECT_GE((*again)["updated_at"].get<int64_t>(), (*r)["updated_at"].get<int64_t>());
  }
  auto listed = sql->with_database(kDatabaseUrl, [](host::plugins::SqlDatabase& db) {
    return db.select("SELECT slug FROM huds", Json::array());
  });
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Three imports of one slug must leave a single row, so a re-import updates the row and does not
  // add another.
  EXPECT_EQ(*listed, Json::parse(R"([{"slug":"demo"}])"));
}

// Removing a HUD takes its row and its folder; one that cannot be removed is logged and its row
// goes all the same; an id no longer listed changes nothing.
TEST_F(HudImport, RemovingAHudTakesItsRowAndItsFolder) {
  auto sql = std::make_shared<host::plugins::SqlService>(
      [this] { return std::optional(home.data()); }, migration_sets());
  Dispatcher d;
  add_hud_commands(d, hud_row_writer(sql, kDatabaseUrl));
  CommandContext ctx;
  auto run = [&](const char* name, Json args) {
    return d.dispatch({.name = name, .args = std::move(args)}, ctx);
  };
  // Sorted by slug so that the comparisons do not depend on the order of insertion.
  auto slugs = [&] {
    auto rows = sql->with_database(kDatabaseUrl, [](host::plugins::SqlDatabase& db) {
      return db.select("SELECT slug FROM huds ORDER BY slug", Json::array());
    });
    std::vector<std::string> out;
    for (const auto& r : rows.value()) out.push_back(r["slug"].get<std::string>());
    return out;
  };
  // Reduces the log to the messages of this area. The tag ` [huds] ` with its two spaces is 8
  // characters long, so `at + 8` is where the message starts, and whatever precedes the tag, which
  // changes between runs, is dropped.
  auto log_lines = [&] {
    std::istringstream in(testing::read_all(home.data() / "logs" / "app.log"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (auto at = line.find(" [huds] "); at != std::string::npos)
        out.push_back(line.substr(at + 8));
    return out;
  };
  // Returns the id of the new row, which `delete_hud` takes. The doubled braces in the manifest
  // are fmt's escape for literal ones.
  auto install = [&](const char* slug) {
    auto pkg = work.path() / (std::string(slug) + ".zip");
    zip::testing::write_bytes(
        pkg, stored_zip({{"manifest.json",
                          fmt::format(R"({{"slug":"{}","name":"N","version":"2"}})", slug)},
                         {"index.html", "hi"}}));
    auto r = run("import_hud", {{"zipPath", pkg.string()}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? (*r)["id"].get<std::string>() : std::string();
  };
  auto demo = install("demo");
  install("other");
  // Adds a file that did not come from the package, so removal has to take the whole folder and
  // not just the package's files.
  std::ofstream(root() / "demo" / "_config.json") << "{}";
  // A row naming a folder no HUD may have: its files cannot be removed.
  ASSERT_TRUE(sql->with_database(kDatabaseUrl,
                                 [](host::plugins::SqlDatabase& db) -> Result<Json> {
                                   // Written straight to the table because an import would refuse
                                   // this slug. No version is given, which is why the log line for
                                   // this row reads `v?`.
                                   auto w = db.execute(
                                       "INSERT INTO huds (id, slug, name, installed_at, updated_at)"
                                       " VALUES ('odd', '../Odd', 'Odd', 1, 1)",
                                       Json::array());
                                   if (!w) return std::move(w).take_error();
                                   return Json(nullptr);
                                 })
                  .ok());

  auto gone = run("delete_hud", {{"id", demo}});
  ASSERT_TRUE(gone.ok()) << gone.error();
  EXPECT_EQ(*gone, Json(nullptr));
  EXPECT_FALSE(fs::exists(root() / "demo"));
  EXPECT_TRUE(fs::exists(root() / "other" / "index.html"));
  EXPECT_EQ(slugs(), (std::vector<std::string>{"../Odd", "other"}));

  ASSERT_TRUE(run("delete_hud", {{"id", "odd"}}).ok());
  EXPECT_EQ(slugs(), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(fs::exists(root() / "other" / "index.html"));

  // The id was already removed above, so this call must succeed without touching the remaining HUD
  // and without logging: the log below holds one line for `demo` and two for `../Odd`.
  ASSERT_TRUE(run("delete_hud", {{"id", demo}}).ok());
  EXPECT_EQ(slugs(), (std::vector<std::string>{"other"}));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "deleted HUD demo v2",
                             "deleted HUD ../Odd v?",
                             "file delete failed for ../Odd: slug must match [a-z0-9_-]+",
                         }));
}

// Each case breaks one rule. The order of checks shows in the errors: the manifest's rules come
// before the entry file, and panel and keybind lists are checked on packages that are otherwise
// complete.
TEST_F(HudImport, RefusedPackagesTouchNothing) {
  auto manifest = [](std::string body) {
    return std::pair<std::string, std::string>{"manifest.json", body};
  };
  std::pair<std::string, std::string> index{"index.html", "x"};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string error;  // exact, or a prefix when it ends with "*"
  } cases[] = {
      {"no manifest", {index}, "manifest.json missing at zip root"},
      {"manifest in a folder",
       {{"hud/manifest.json", kManifest}, {"hud/index.html", "x"}},
       "manifest.json missing at zip root"},
      {"blank name",
       {manifest(R"({"name":" \t\u3000","slug":"demo"})"), index},
       "manifest.name is required"},
      {"missing name", {manifest(R"({"slug":"demo"})"), index}, "invalid manifest.json: *"},
      {"missing slug", {manifest(R"({"name":"A"})"), index}, "invalid manifest.json: *"},
      {"bad slug",
       {manifest(R"({"name":"A","slug":"De mo"})"), index},
       "slug must match [a-z0-9_-]+"},
      {"65-byte slug",
       {manifest(R"({"name":"A","slug":")" + std::string(65, 'a') + "\"}"), index},
       "slug must be 1..64 chars"},
      {"empty slug", {manifest(R"({"name":"A","slug":""})"), index}, "slug must be 1..64 chars"},
      {"reserved toolkit",
       {manifest(R"({"name":"A","slug":"toolkit"})"), index},
       "slug 'toolkit' is reserved"},
      {"reserved tmp",
       {manifest(R"({"name":"A","slug":"_tmp"})"), index},
       "slug '_tmp' is reserved"},
      {"byte-order mark",
       {manifest("\xEF\xBB\xBF" + kManifest), index},
       "invalid manifest.json: *"},
      {"repeated key",
       {manifest(R"({"name":"A","slug":"demo","name":"B"})"), index},
       "invalid manifest.json: *"},
      {"tags null",
       {manifest(R"({"name":"A","slug":"demo","tags":null})"), index},
       "invalid manifest.json: *"},
      {"no entry file",
       {manifest(kManifest), {"main.html", "x"}},
       "entry file 'index.html' not found in zip"},
      {"entry with backslashes",
       {manifest(R"({"name":"A","slug":"demo","entry":"dist\\index.html"})"),
        {"dist/index.html", "x"}},
       "entry file 'dist\\index.html' not found in zip"},
      {"panel an object",
       {manifest(kManifest), index, {"mokrel-panel.json", R"({"fields":[{"key":"a"}]})"}},
       "panel: not a JSON array"},
      {"second panel name an object",
       {manifest(kManifest), index, {"panel.json", R"({"a":1})"}},
       "panel: not a JSON array"},
      {"panel not JSON",
       {manifest(kManifest), index, {"mokrel-panel.json", "[{"}},
       "parse panel: *"},
      {"keybinds an object",
       {manifest(kManifest), index, {"mokrel-keybinds.json", R"({"not":"list"})"}},
       "keybinds: not a JSON array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = import_hud_bytes(stored_zip(c.entries));
    ASSERT_FALSE(r.ok());
    // `rfind` with position 0 can match only at the very start, so a result of 0 means the error
    // begins with the prefix, here the expected text without its final `*`.
    if (c.error.back() == '*')
      EXPECT_EQ(r.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << r.error();
    else
      EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(tmp_leftovers().empty());
    // The staging folder itself may stay, but no HUD folder may appear. The iterator throws when
    // `root()` does not exist, so the loop relies on the folder being there even after a refusal.
    for (const auto& e : fs::directory_iterator(root()))
      EXPECT_EQ(e.path().filename(), "_tmp") << "created " << e.path();
  }

  // The accepting side of the limits above: 64 characters pass where 65 were refused, and an
  // `entry` inside a folder is found when it is written with a forward slash.
  auto ok = import_hud_bytes(
      stored_zip({manifest(std::string(R"({"name":"A","slug":")") + std::string(64, 'a') +
                           R"(","entry":"dist/index.html"})"),
                  {"dist/index.html", "x"}}));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(fs::exists(root() / std::string(64, 'a') / "dist" / "index.html"));

  auto garbage = import_hud_bytes(as_bytes("not a zip at all"));
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().rfind("invalid zip: ", 0), 0u) << garbage.error();
  EXPECT_TRUE(tmp_leftovers().empty());
}

TEST_F(HudImport, UnsupportedMethodIsAnEntryError) {
  // Every entry is packed with PPMd here, including the manifest, so the import fails at its first
  // step.
  auto pkg = make_package("ppmd", demo_files(), {"7z", "a", "-tzip", "-mm=PPMd", "OUT", "."});
  auto r = import_hud(pkg.string());
  ASSERT_FALSE(r.ok());
  // The manifest itself cannot be opened, so the package has no readable manifest.
  EXPECT_EQ(r.error(), "manifest.json missing at zip root");

  // Here the manifest and the entry page are plainly stored, so the import gets past them and
  // fails at the last entry. That gives a different error, and `demo` must not appear although the
  // other entries were readable.
  std::vector<zip::testing::RawEntry> raw = {
      {"manifest.json", 0, as_bytes(kManifest), as_bytes(kManifest)},
      {"index.html", 0, as_bytes("x"), as_bytes("x")},
      {"odd.bin", 98, as_bytes("zz"), as_bytes("zz")}};
  auto r2 = import_hud_bytes(zip::testing::assemble(raw));
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().rfind("zip entry: ", 0), 0u) << r2.error();
  EXPECT_FALSE(fs::exists(root() / "demo"));
}

TEST_F(HudImport, PathAndSizeRules) {
  EXPECT_EQ(import_hud((work.path() / "nothing.zip").string()).error(),
            "not a file: " + (work.path() / "nothing.zip").string());
  EXPECT_EQ(import_hud(work.path().string()).error(), "not a file: " + work.path().string());

  auto big = work.path() / "big.zip";
  // A single byte is written and `resize_file` extends the file with zeros, so a file just over
  // the limit is made without writing 100 MiB of content.
  std::ofstream(big).put('P');
  fs::resize_file(big, kMaxPackageBytes + 1);
  EXPECT_EQ(import_hud(big.string()).error(), "zip too large: 104857601 bytes (max 104857600)");
  // Exactly 104857600 bytes is still allowed: the size check lets it through and the error comes
  // from the zip reader instead. One byte more was refused for its size.
  fs::resize_file(big, kMaxPackageBytes);
  EXPECT_EQ(import_hud(big.string()).error().rfind("invalid zip: ", 0), 0u);

  std::vector<uint8_t> bytes(kMaxPackageBytes + 1, 0);
  EXPECT_EQ(import_hud_bytes(bytes).error(), "zip too large: 104857601 bytes (max 104857600)");
  // Brings the buffer down from one byte over the limit to exactly the limit. The call above
  // worked on a copy, so the buffer is still whole here.
  bytes.pop_back();
  EXPECT_EQ(import_hud_bytes(std::move(bytes)).error().rfind("invalid zip: ", 0), 0u);
  EXPECT_TRUE(tmp_leftovers().empty());
}

TEST_F(HudImport, TraversalNamesAreRefusedAndNothingLeavesTheFolder) {
  ASSERT_TRUE(
      import_hud_bytes(stored_zip({{"manifest.json", kManifest}, {"index.html", "v1"}})).ok());
  // A bystander file for the escaping names to aim at. The snapshot covers the entire home and not
  // just `huds`, so a write that lands anywhere in it is noticed.
  write_tree(home.root() / "outside", {{"x.js", "mine"}});
  auto before = tree(home.root());

  // The explicit length 7 keeps the NUL inside `a\0b.txt`; without it the string would end after
  // `a`. In `a/./../../x.js` the depth goes 1, 1, 0, -1, so it climbs out although it starts with
  // a real folder.
  for (std::string name : std::vector<std::string>{
           "../x.js", "a/../../x.js", "/x.txt", "\\x.txt", "C:/x.txt", "C:x.txt", "c:\\x.txt",
           "\\\\server\\share\\x.txt", "\\\\?\\C:\\x.txt", "..\\..\\outside\\x.js",
           std::string("a\0b.txt", 7), "a/./../../x.js"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(entry_name_stays_inside(name));
    // The bad name comes after harmless entries, so the package is refused as a whole: neither
    // `ok.txt` nor the new `index.html` may show up, and version v1 stays.
    auto r = import_hud_bytes(stored_zip(
        {{"manifest.json", kManifest}, {"index.html", "v2"}, {"ok.txt", "fine"}, {name, "evil"}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "zip path traversal blocked");
    EXPECT_EQ(tree(home.root()), before);
  }

  // Names that only look risky are accepted and normalised. `a/../b.txt` goes to depth 1, back to
  // 0 and ends as `b.txt`; the backslash in `w\x.txt` separates a folder from a file.
  auto r = import_hud_bytes(stored_zip({{"manifest.json", kManifest},
                                        {"index.html", "v2"},
                                        {"a/../b.txt", "b"},
                                        {"./c.txt", "c"},
                                        {"empty/", ""},
                                        {"w\\x.txt", "w"}}));
  ASSERT_TRUE(r.ok()) << r.error();
  auto got = tree(root() / "demo");
  EXPECT_EQ(got["b.txt"], as_bytes("b"));
  EXPECT_EQ(got["c.txt"], as_bytes("c"));
  EXPECT_EQ(got["w/x.txt"], as_bytes("w"));
  EXPECT_TRUE(fs::is_directory(root() / "demo" / "empty"));
  // 2 bytes for `v2` and 1 each for `b.txt`, `c.txt` and `w\x.txt`; the folder entry adds nothing.
  EXPECT_EQ(r->size, kManifest.size() + 2 + 1 + 1 + 1);
}

TEST_F(HudImport, RepeatedNamesAndProgramFileNames) {
  // There is no earlier installation, so the package's own `_config.json` is kept. Its `_pack.zip`
  // is not, since that name belongs to the copy of the package that the import stores.
  auto bytes = stored_zip({{"manifest.json", kManifest},
                           {"index.html", "first"},
                           {"index.html", "second!"},
                           {"_pack.zip", "not the package"},
                           {"_config.json", R"({"from":"package"})"}});
  auto r = import_hud_bytes(bytes);
  ASSERT_TRUE(r.ok()) << r.error();
  auto got = tree(root() / "demo");
  EXPECT_EQ(got["index.html"], as_bytes("second!"));
  EXPECT_EQ(got["_pack.zip"], bytes);
  EXPECT_EQ(got["_config.json"], as_bytes(R"({"from":"package"})"));
  // Counts every entry as unpacked, even those later replaced: 5 for `first`, 7 for `second!`, 15
  // for the package's `_pack.zip` and 18 for its `_config.json`.
  EXPECT_EQ(r->size, kManifest.size() + 5 + 7 + 15 + 18);
}

TEST_F(HudImport, LargeEntriesStreamToTheirFiles) {
  // 200 MiB of zeros packs into a few hundred KiB; the import gets far less room than that
  // to work in, so it must not hold the entry whole.
  constexpr uint64_t kBig = uint64_t{200} << 20;
  constexpr uint64_t kRoom = uint64_t{64} << 20;
  std::vector<zip::testing::RawEntry> raw = {
      {"manifest.json", 0, as_bytes(kManifest), as_bytes(kManifest)},
      {"index.html", 0, as_bytes("x"), as_bytes("x")},
      zip::testing::zeros_entry("media/zeros.bin", kBig)};
  auto bytes = zip::testing::assemble(raw);
  auto pkg = work.path() / "big.zip";
  zip::testing::write_bytes(pkg, bytes);
  for (int by_bytes = 0; by_bytes < 2; ++by_bytes) {
    SCOPED_TRACE(by_bytes ? "by bytes" : "by path");
    // The import runs with 64 MiB of room against an entry of 200 MiB, so a buffer for the whole
    // entry could not be allocated. The package itself is small enough to be held in memory when
    // it is passed as bytes.
    EXPECT_TRUE(zip::testing::within_address_space(kRoom, [&] {
      auto h = by_bytes ? import_hud_bytes(bytes) : import_hud(pkg.string());
      return h.ok() && h->size == kManifest.size() + 1 + kBig;
    }));
    EXPECT_EQ(fs::file_size(root() / "demo" / "media" / "zeros.bin"), kBig);
    EXPECT_TRUE(tmp_leftovers().empty());
  }

  // A CRC that fails only once the whole entry has streamed out leaves the installed copy.
  raw[2].declared->second ^= 1;
  raw[1] = {"index.html", 0, as_bytes("y"), as_bytes("y")};
  auto r = import_hud_bytes(zip::testing::assemble(raw));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("media/zeros.bin: CRC-32 mismatch"), std::string::npos) << r.error();
  EXPECT_EQ(testing::read_all(root() / "demo" / "index.html"), "x");
  EXPECT_TRUE(tmp_leftovers().empty());
}

TEST_F(HudImport, ManifestIsReadWithinItsCap) {
  // The padding alone fills the cap, so the JSON around it takes the manifest over. It is valid
  // JSON with a valid name and slug, which leaves its size as the only reason to refuse it.
  std::string padded =
      R"({"name":"A","slug":"demo","pad":")" + std::string(kMaxManifestBytes, ' ') + "\"}";
  auto r = import_hud_bytes(stored_zip({{"manifest.json", padded}, {"index.html", "x"}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "read manifest: manifest.json: larger than 1048576 bytes");
  EXPECT_FALSE(fs::exists(root() / "demo"));
}

// A new version whose panel is no list is refused with the file named, and the installed copy
// stays as it was.
TEST_F(HudImport, APanelThatIsNoListRefusesTheNewVersion) {
  ASSERT_TRUE(import_hud_bytes(stored_zip({{"manifest.json", kManifest},
                                           {"index.html", "v1"},
                                           {"mokrel-panel.json", R"([{"key":"a"}])"}}))
                  .ok());
  auto installed = tree(root() / "demo");
  auto r = import_hud_bytes(stored_zip({{"manifest.json", kManifest},
                                        {"index.html", "v2"},
                                        {"mokrel-panel.json", R"({"fields":[{"key":"a"}]})"}}));
  ASSERT_FALSE(r.ok());
  // Besides the text, the failure carries a code and the name of the offending file, so a caller
  // can build its own message without parsing the text.
  EXPECT_EQ(r.failure().code, codes::kJsonNotList);
  EXPECT_EQ(r.failure().values, (ErrorValues{{"file", "mokrel-panel.json"}}));
  EXPECT_EQ(tree(root() / "demo"), installed);
  EXPECT_TRUE(tmp_leftovers().empty());
}

TEST_F(HudImport, FailureAtAnyStepKeepsTheInstalledHud) {
  auto v1 = stored_zip({{"manifest.json", kManifest}, {"index.html", "v1"}, {"old.js", "old"}});
  ASSERT_TRUE(import_hud_bytes(v1).ok());
  // Gives the installed copy one of each kind of operator file plus an uploaded media file, so the
  // snapshot below covers everything that a failed import could lose.
  ASSERT_TRUE(write_hud_config("demo", Json{{"size", 3}}).ok());
  ASSERT_TRUE(write_hud_color_overrides("demo", Json{{"primary", "#000"}}).ok());
  ASSERT_TRUE(write_hud_keybind_overrides("demo", Json{{"toggle", "alt+2"}}).ok());
  auto media = upload_hud_media("demo", {9, 9}, "mp4");
  ASSERT_TRUE(media.ok());
  auto installed = tree(root() / "demo");

  auto v2 = stored_zip({{"manifest.json", kManifest},
                        {"index.html", "v2"},
                        {"new.js", "new"},
                        {"_config.json", R"({"from":"package"})"}});
  auto pkg = work.path() / "v2.zip";
  zip::testing::write_bytes(pkg, v2);
  // `settled` is left out because an error there no longer aborts the import, and `exchange`
  // because it only changes how the swap is done. All rounds compare with the same snapshot, so
  // damage done at one point would also show in the rounds after it.
  for (const char* point : {"extract", "pack", "carry", "media", "swap", "swapped"}) {
    for (int by_bytes = 0; by_bytes < 2; ++by_bytes) {
      SCOPED_TRACE(std::string(point) + (by_bytes ? " by bytes" : " by path"));
      set_import_fault([point](std::string_view at) -> Status {
        if (at == point) return err("injected");
        return {};
      });
      auto r = by_bytes ? import_hud_bytes(v2) : import_hud(pkg.string());
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "injected");
      EXPECT_EQ(tree(root() / "demo"), installed);
      EXPECT_TRUE(tmp_leftovers().empty());
    }
  }

  // The hook still fails at `swapped`, the last point of the loop, which would stop the next
  // imports before they reach the record step.
  set_import_fault({});
  // The library row is written last, with the new copy and the media in place; when that
  // fails the files go back as they were.
  for (int by_bytes = 0; by_bytes < 2; ++by_bytes) {
    SCOPED_TRACE(by_bytes ? "record by bytes" : "record by path");
    // Runs inside the import and looks at the disk at that moment: the new `index.html` and the
    // operator's media must already be in place. Its error comes back with the prefix `record HUD:
    // `, and the comparison after it shows that the swap was undone.
    RecordHud refuse = [&](const InstalledHud& h) -> Status {
      EXPECT_EQ(h.slug, "demo");
      EXPECT_EQ(testing::read_all(root() / "demo" / "index.html"), "v2");
      EXPECT_TRUE(
          fs::exists(root() / "demo" / kOperatorMedia / media->substr(media->rfind('/') + 1)))
          << "the media is in the new copy";
      return err("database is locked");
    };
    auto r = by_bytes ? import_hud_bytes(v2, refuse) : import_hud(pkg.string(), refuse);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "record HUD: database is locked");
    EXPECT_EQ(tree(root() / "demo"), installed);
    EXPECT_TRUE(tmp_leftovers().empty());
  }

  // After all the refusals the same package installs normally, so none of them left anything that
  // blocks a later import. `old.js` is gone because files of the old package are not carried over.
  auto r = import_hud(pkg.string());
  ASSERT_TRUE(r.ok()) << r.error();
  auto now = tree(root() / "demo");
  EXPECT_EQ(now["index.html"], as_bytes("v2"));
  EXPECT_EQ(now.count("old.js"), 0u);
  EXPECT_EQ(now["_pack.zip"], v2);
  // The operator's own files come along to the new copy.
  for (const char* kept : {"_config.json", "_colors.json", "_keybinds.json"})
    EXPECT_EQ(now[kept], installed[kept]) << kept;
  // `upload_hud_media` answers with a path; the part after its last slash is the file name under
  // `_media`.
  std::string media_file = "_media/" + media->substr(media->rfind('/') + 1);
  EXPECT_EQ(now[media_file], (std::vector<uint8_t>{9, 9}));
}

// A data folder on a full disk, or one that cannot be written, refuses an import with the
// disk's own reason and the file it could not write, and the installed copy stays as it was.
// The import runs in a child of its own mount namespace, where the HUD root is a file system
// of 1 MiB, made read-only for the second kind (a mode alone does not stop root); the child
// answers what it saw there through a pipe.
TEST_F(HudImport, AFullDiskOrAFolderThatCannotBeWrittenIsSaidWithItsFile) {
  // Tried in a separate process first, so that a machine without the needed rights skips the test
  // and does not fail it.
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mounting a small file system needs a mount namespace (root)";
  auto v1 = stored_zip({{"manifest.json", kManifest}, {"index.html", "v1"}});
  // A package that weighs little and unpacks to more than the disk takes.
  auto v2 = zip::testing::assemble({{"manifest.json", 0, as_bytes(kManifest), as_bytes(kManifest)},
                                    {"index.html", 0, as_bytes("v2"), as_bytes("v2")},
                                    zip::testing::zeros_entry("media/zeros.bin", 4 << 20)});
  auto pkg = work.path() / "v2.zip";
  zip::testing::write_bytes(pkg, v2);
  // A mount needs an existing folder to sit on, and the folder has to exist before the fork.
  fs::create_directories(root());
  struct Case {
    const char* name;
    bool read_only;
    bool by_bytes;
    const char* code;
    // Only the end of the name is compared, since staging names vary. On the full disk the small
    // entries fit and `zeros.bin` is the one that runs out of room; on the read-only disk the
    // first write already fails, and that is a different path for each way of importing.
    const char* file_ends;  // the file that could not be written
  } cases[] = {
      {"full disk by path", false, false, codes::kDiskFull, "/media/zeros.bin"},
      {"full disk by bytes", false, true, codes::kDiskFull, "/media/zeros.bin"},
      {"read-only by path", true, false, codes::kDiskNotWritable, ".new"},
      {"read-only by bytes", true, true, codes::kDiskNotWritable, ".zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out[0]);
      // Sends one JSON object and ends the child at once, so nothing after a call to it runs.
      // `_exit` skips destructors and exit handlers; otherwise the child would delete the
      // temporary folders that the parent still uses and carry on as a second test run.
      auto answer = [&](const Json& j) {
        std::string s = j.dump();
        (void)!::write(out[1], s.data(), s.size());
        ::_exit(0);
      };
      const std::string at = root().string();
      // The order matters: first a private mount namespace, then propagation switched off for the
      // whole tree, and only then the mount. Without the middle step the small file system could
      // also appear in the parent's namespace. It disappears together with the child.
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0)
        answer({{"setup", std::strerror(errno)}});
      // Installed inside the child, since the fresh file system hides whatever `root()` held
      // before.
      if (auto r = import_hud_bytes(v1); !r) answer({{"setup", r.error()}});
      if (auto w = write_hud_config("demo", Json{{"size", 3}}); !w) answer({{"setup", w.error()}});
      auto installed = tree(root() / "demo");
      // Made read-only only after the first version and its settings are written, as they could
      // not be installed otherwise.
      if (c.read_only &&
          ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        answer({{"setup", std::strerror(errno)}});
      auto r = c.by_bytes ? import_hud_bytes(v2) : import_hud(pkg.string());
      Json seen = {{"ok", r.ok()},
                   {"unchanged", tree(root() / "demo") == installed},
                   {"leftovers", tmp_leftovers()}};
      if (!r.ok()) {
        seen["code"] = r.failure().code;
        seen["text"] = r.error();
        seen["values"] = Json::object();
        for (const auto& [k, v] : r.failure().values) seen["values"][k] = v;
      }
      answer(seen);
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    // Reads until the child closes its end, which works only because the parent has closed its own
    // copy of the write end. Reading before `waitpid` also keeps a child with a long answer from
    // blocking on a full pipe. A signal (EINTR) just repeats the read.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      said.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Parsing without exceptions gives a discarded value for broken text, which is not an object,
    // so the next check reports what the child said.
    Json seen = Json::parse(said, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << said;
    // A child that could not prepare its disk says so under `setup`; the test is then skipped,
    // because the import itself was not tried.
    if (seen.contains("setup")) GTEST_SKIP() << "no small file system here: " << seen["setup"];
    EXPECT_FALSE(seen["ok"].get<bool>());
    EXPECT_EQ(seen["code"], std::string(c.code)) << seen["text"];
    const std::string file = seen["values"].value("file", "");
    EXPECT_EQ(file.rfind(root().string() + "/", 0), 0u) << file;
    EXPECT_TRUE(file.ends_with(c.file_ends)) << file;
    EXPECT_TRUE(seen["unchanged"].get<bool>()) << "the installed copy changed";
    EXPECT_EQ(seen["leftovers"], Json::array()) << "nothing is left half installed";
  }
}

// Crashes: the import runs in a child that ends itself at a named point; the start-up
// clean-up then has to leave exactly one whole copy, old or new, with the operator's files.
TEST_F(HudImport, CrashAtAnyPointLeavesOneWholeCopyAfterTheCleanUp) {
  auto v1 = stored_zip({{"manifest.json", kManifest}, {"index.html", "v1"}, {"old.js", "old"}});
  auto v2 = stored_zip({{"manifest.json", kManifest},
                        {"index.html", "v2"},
                        {"_media/shipped.png", "pkg"},
                        {"_config.json", R"({"from":"package"})"}});
  // Up to and including `swap` the old copy must come back, from `swapped` on the new one stays.
  // Without exchange only the two points after the swap are tried. At `swap` the package's
  // `shipped.png` has already joined the operator's folder, hence the flag on that row.
  struct Case {
    const char* point;
    bool exchange;
    bool new_copy;  // which copy the clean-up must leave
    // Once the package's media has joined the operator's on its way, an old copy that comes
    // back gets it too: extra files, nothing lost.
    bool with_shipped = false;
  } cases[] = {
      {"extract", true, false}, {"pack", true, false},       {"carry", true, false},
      {"media", true, false},   {"swap", true, false, true}, {"swapped", true, true},
      {"settled", true, true},  {"swapped", false, true},    {"settled", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.exchange ? "" : " without exchange"));
    // Every case starts from nothing, so what one crash leaves behind cannot influence the next.
    fs::remove_all(root());
    ASSERT_TRUE(import_hud_bytes(v1).ok());
    ASSERT_TRUE(write_hud_config("demo", Json{{"size", 3}}).ok());
    auto media = upload_hud_media("demo", {9, 9}, "mp4");
    ASSERT_TRUE(media.ok());
    std::string media_file = "_media/" + media->substr(media->rfind('/') + 1);
    auto old_copy = tree(root() / "demo");
    // Both possible results are worked out before the crash. The new copy has the operator's
    // `_config.json` and not the package's, and its `_media` holds both the shipped file and the
    // upload.
    auto new_copy = as_tree(
        {{"manifest.json", kManifest}, {"index.html", "v2"}, {"_media/shipped.png", "pkg"}});
    new_copy["_pack.zip"] = v2;
    new_copy["_config.json"] = old_copy["_config.json"];
    if (c.with_shipped) old_copy["_media/shipped.png"] = as_bytes("pkg");
    new_copy[media_file] = {9, 9};

    pid_t pid = ::fork();
    if (pid == 0) {
      std::string point = c.point;
      bool exchange = c.exchange;
      // The hook is set in the child only, so the parent's clean-up runs without it. `_exit` at
      // the chosen point skips all destructors, which leaves the disk as a sudden end of the
      // process would.
      set_import_fault([point, exchange](std::string_view at) -> Status {
        if (at == point) ::_exit(0);
        if (at == "exchange" && !exchange) return err("no exchange here");
        return {};
      });
      (void)import_hud_bytes(v2);
      ::_exit(1);  // the point was never reached
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit status 0 proves that the child stopped at the named point; an import that ran to its
    // end would give 1.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Stands for the next program start. It has to tell from the folders alone how far the import
    // got, since nothing in memory survives from the child.
    clean_hud_staging(root());
    EXPECT_EQ(tree(root() / "demo"), c.new_copy ? new_copy : old_copy);
    EXPECT_TRUE(tmp_leftovers().empty());
  }
}

TEST_F(HudImport, WithoutExchangeTheSwapStillCompletes) {
  ASSERT_TRUE(
      import_hud_bytes(stored_zip({{"manifest.json", kManifest}, {"index.html", "v1"}})).ok());
  // Only `exchange` gets an error, which is not passed on as a failure but sends the swap down its
  // other path. The result must be the same as with an exchange: the new files, the package copy
  // and no leftovers.
  set_import_fault([](std::string_view at) -> Status {
    return at == "exchange" ? err("no exchange here") : Status{};
  });
  auto v2 = stored_zip({{"manifest.json", kManifest}, {"index.html", "v2"}});
  ASSERT_TRUE(import_hud_bytes(v2).ok());
  EXPECT_EQ(tree(root() / "demo"),
            (std::map<std::string, std::vector<uint8_t>>{{"manifest.json", as_bytes(kManifest)},
                                                         {"index.html", as_bytes("v2")},
                                                         {"_pack.zip", v2}}));
  EXPECT_TRUE(tmp_leftovers().empty());
}

// A re-import moves the operator's media folder into the new copy (the very files, not
// copies); what the package brings under `_media` joins it where the names are free, and a
// `_media` file of the package gives way to the operator's folder.
TEST_F(HudImport, ReimportMovesTheOperatorsMedia) {
  // A rename within a file system keeps the inode number while a copy gets a new one, so equal
  // numbers before and after show that the file was moved.
  auto inode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> extra;  // package entries beside the manifest
    Files media;  // what `_media` must hold afterwards, besides the operator's upload
  } cases[] = {
      {"no media in the package", {}, {}},
      {"a _media file in the package", {{"_media", "a file"}}, {}},
      {"package media beside the operator's",
       {{"_media/shipped.png", "pkg"}, {"_media/sub/deep.png", "deep"}},
       {{"shipped.png", "pkg"}, {"sub/deep.png", "deep"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root());
    std::vector<std::pair<std::string, std::string>> entries = {{"manifest.json", kManifest},
                                                                {"index.html", "x"}};
    ASSERT_TRUE(import_hud_bytes(stored_zip(entries)).ok());
    auto media = upload_hud_media("demo", {7, 7, 7}, "mp4");
    ASSERT_TRUE(media.ok());
    std::string name = media->substr(media->rfind('/') + 1);
    auto uploaded = root() / "demo" / "_media" / name;
    auto before = inode(uploaded);
    // A package file of the operator's very name loses to the operator's.
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    // Added only where the package has a `_media` folder: in the second case `_media` is itself a
    // file and cannot also contain one. The content differs from the upload, so the comparison
    // below shows whose file won.
    if (!c.media.empty()) entries.push_back({"_media/" + name, "package's"});

    auto r = import_hud_bytes(stored_zip(entries));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(fs::is_directory(root() / "demo" / "_media"));
    EXPECT_EQ(inode(uploaded), before) << "moved, not copied";
    // Exact comparison of the whole folder: the package's files under free names, nested ones
    // included, and the operator's 7, 7, 7 under the contested name.
    auto want = as_tree(c.media);
    want[name] = {7, 7, 7};
    EXPECT_EQ(tree(root() / "demo" / "_media"), want);
    EXPECT_TRUE(tmp_leftovers().empty());
  }

  // A first install keeps whatever the package has at `_media`; such a file is the package's,
  // not the operator's, and a later package without it does not keep it.
  fs::remove_all(root());
  ASSERT_TRUE(
      import_hud_bytes(
          stored_zip({{"manifest.json", kManifest}, {"index.html", "x"}, {"_media", "a file"}}))
          .ok());
  EXPECT_TRUE(fs::is_regular_file(root() / "demo" / "_media"));
  ASSERT_TRUE(
      import_hud_bytes(stored_zip({{"manifest.json", kManifest}, {"index.html", "x"}})).ok());
  EXPECT_FALSE(fs::exists(root() / "demo" / "_media"));
}

}  // namespace
}  // namespace mokrel
