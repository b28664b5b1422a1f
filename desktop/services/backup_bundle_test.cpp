/*
 * Drives bundle export and import against real files under a TempHome, comparing bytes, error
 * texts and folder contents. Export tests put media in the data folder, write a zip outside it and
 * read that back with zip::Reader. Import tests mostly assemble archives by hand, so these can
 * hold duplicates, foreign paths and damage that an export would not produce. Passing the text of
 * data.json to import_bundle is what lets images be restored; without it the import only checks.
 * Several tests also list folders afterwards, because leaving no temporary file behind is part of
 * what both operations promise.
 */
#include "services/backup_bundle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "platform/folders.hpp"
#include "platform/process.hpp"

#include "services/data_dir.hpp"
#include "services/temp_home_test_util.hpp"
#include "zip_test_util.hpp"
#include "platform/path_utf8.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using platform::path_from_utf8;
using platform::path_to_utf8;
using zip::testing::as_bytes;
using zip::testing::read_bytes;
using zip::testing::write_bytes;

// Entry names in archive order, which lets callers check that data.json comes first. A bundle that
// does not open fails the test but yields an empty list, so the caller goes on.
std::vector<std::string> names_in(const fs::path& bundle) {
  auto r = zip::Reader::open_file(bundle);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  std::vector<std::string> out;
  if (r.ok())
    for (const auto& e : r->entries()) out.push_back(e.name);
  return out;
}

// Names directly inside `dir`, folders included. They are sorted because directory iteration has
// no fixed order. The iterator throws when `dir` does not exist, so callers must know that it
// does.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(path_to_utf8(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// Both slashes separate pieces, and the first piece is compared with case. A trailing slash is
// refused because the split goes on to the end of the text: "avatars/a/" gives "avatars", "a" and
// an empty piece. A bare "avatars" passes the rule; it is the later regular-file check in the
// export that drops such a folder.
TEST(BackupBundle, MediaPathRule) {
  struct Case {
    const char* text;
    const char* pieces;  // joined with "/", or null
  } cases[] = {
      {"avatars/a.png", "avatars/a.png"},
      {"avatars\\a.png", "avatars/a.png"},
      {"logos/2024/a.png", "logos/2024/a.png"},
      {"teams/a.png", nullptr},
      {"Avatars/a.png", nullptr},
      {"avatars/../x", nullptr},
      {"avatars/a/", nullptr},
      {"avatars/c:a", nullptr},
      {"avatars//a", nullptr},
      {"avatars/./a", nullptr},
      {"avatars", "avatars"},
      {"", nullptr},
      {"/avatars/a", nullptr},
  };
  for (const auto& c : cases) {
    auto p = media_rel_path(c.text);
    if (c.pieces == nullptr) {
      EXPECT_FALSE(p) << c.text;
      continue;
    }
    ASSERT_TRUE(p) << c.text;
    std::string joined;
    for (const auto& s : *p) joined += (joined.empty() ? "" : "/") + s;
    EXPECT_EQ(joined, c.pieces);
  }
}

TEST(BackupBundle, ExportPacksUsableMediaAndSkipsTheRest) {
  testing::TempHome home;
  // Each file here stands for one outcome: three are packed, teams/t.png exists but lies outside
  // the two allowed folders, and folder.png has a fitting name but is a directory. Unusable
  // references are skipped without an error.
  write_bytes(home.data() / "avatars/a.png", as_bytes("A"));
  write_bytes(home.data() / "logos/2024/b.png", as_bytes("B"));
  write_bytes(home.data() / path_from_utf8("logos/caf\xC3\xA9.png"), as_bytes("C"));
  write_bytes(home.data() / "teams/t.png", as_bytes("T"));
  fs::create_directories(home.data() / "avatars/folder.png");
  auto out = home.root() / "backup.zip";
  const std::string json = R"({"players":[{"name":"Zoë"}]})";

  ASSERT_TRUE(export_bundle(path_to_utf8(out), json, {}).ok());
  EXPECT_EQ(names_in(out), std::vector<std::string>{"data.json"});

  std::vector<std::string> media = {
      "avatars/a.png",         "avatars/missing.png", "teams/t.png",
      "Avatars/a.png",         "avatars/../a.png",    "avatars/",
      "avatars/c:a.png",       "avatars/folder.png",  "logos\\2024\\b.png",
      "logos/caf\xC3\xA9.png",
  };
  // Writes over the bundle of the first export, so this also covers replacing an existing file.
  ASSERT_TRUE(export_bundle(path_to_utf8(out), json, media).ok());
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"data.json", "avatars/a.png",
                                                     "logos/2024/b.png", "logos/caf\xC3\xA9.png"}));
  auto r = zip::Reader::open_file(out);
  ASSERT_TRUE(r.ok());
  for (const auto& e : r->entries()) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.method, zip::kDeflate);
    // The zip format keeps the host system in the high byte, where 3 is Unix. That makes readers
    // take the upper half of the external attributes as a Unix mode, here a regular file with
    // permissions 644.
    EXPECT_EQ(e.version_made_by >> 8, 3);
    EXPECT_EQ(e.external_attrs >> 16, 0100644u);
    // Flag bit 11 marks a UTF-8 name. It must be set for the name with the accent and stay clear
    // for the ASCII ones.
    EXPECT_EQ((e.flags & 0x0800) != 0, e.name.find('\xC3') != std::string::npos);
    // The export takes the time once, when it creates the writer, so the entries cannot differ.
    EXPECT_EQ(e.dos_time, r->entries()[0].dos_time);
    EXPECT_EQ(e.dos_date, r->entries()[0].dos_date);
  }
  // Index 0 is data.json because the export writes it before any media.
  auto j = r->read(0);
  EXPECT_EQ(std::string(j->begin(), j->end()), json);
  // Another reader sees the same archive.
  std::vector<std::string> beside = {"backup.zip", "config", "home"};
  // The outside check runs only where the tool is installed. It adds the folder "x", which sorts
  // last, so appending it keeps the expected list in order.
  if (zip::testing::have_tool("bsdtar")) {
    beside.push_back("x");
    auto x = home.root() / "x";
    fs::create_directories(x);
    ASSERT_TRUE(zip::testing::run_tool(x, {"bsdtar", "-xf", path_to_utf8(out)}));
    EXPECT_EQ(read_bytes(x / "logos/2024/b.png"), as_bytes("B"));
    EXPECT_EQ(read_bytes(x / "data.json"), as_bytes(json));
  }
  // No temporary file is left beside the bundle.
  EXPECT_EQ(files_in(home.root()), beside);
}

TEST(BackupBundle, DuplicateEntryFailsAndKeepsThePreviousBundle) {
  testing::TempHome home;
  write_bytes(home.data() / "avatars/a.png", as_bytes("A"));
  auto out = home.root() / "backup.zip";
  ASSERT_TRUE(export_bundle(path_to_utf8(out), "{}", {"avatars/a.png"}).ok());
  auto before = read_bytes(out);

  // Both references split into the same pieces and are joined with "/", so the second one asks for
  // an entry name already in the archive. The error comes before the temporary file is renamed,
  // which is why the earlier bundle keeps its bytes.
  auto st = export_bundle(path_to_utf8(out), "{\"new\":1}", {"avatars/a.png", "avatars\\a.png"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "zip media: duplicate entry name: avatars/a.png");
  EXPECT_EQ(read_bytes(out), before);
  EXPECT_EQ(files_in(home.root()), (std::vector<std::string>{"backup.zip", "config", "home"}));

  // The temporary file is made in the target's own folder, so a missing folder fails at the first
  // step. The message names the target, not the temporary file.
  auto bad = home.root() / "no-such-folder" / "b.zip";
  EXPECT_EQ(export_bundle(path_to_utf8(bad), "{}", {}).error(),
            "create " + path_to_utf8(bad) + ": " +
                testing::system_text(ENOENT, testing::win32_error::kPathNotFound));
}

// Set in the child that the test below starts.
constexpr const char* kExportChild = "MOKREL_TEST_EXPORT_CHILD";

TEST(BackupBundle, KilledExportLeavesThePreviousBundleIntact) {
  // The same test body serves both processes, and the variable tells them apart. The child has to
  // return before the TempHome below, or it would work in a home of its own instead of the
  // parent's.
  if (std::getenv(kExportChild) != nullptr) {
    // The child, with the parent's data folder: writes a new bundle over the parent's, beside
    // the temporary home, and stops half-way, after its first entry, where the parent kills it.
    auto data = data_dir();
    ASSERT_TRUE(data.ok());
    // Two levels above the data folder is the parent's home.root(), where it put backup.zip.
    const fs::path bundle = data->parent_path().parent_path() / "backup.zip";
    (void)export_bundle_with(path_to_utf8(bundle), "{\"v\":2}", {"avatars/big.png"},
                             [&](const std::string&) {
                               // The stream closes at the end of the statement, so the marker
                               // exists before the endless sleep starts. The callback first runs
                               // after data.json, when the new bundle is still under its temporary
                               // name.
                               std::ofstream(fs::path(bundle).concat(".ready")) << "x";
                               for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
                             });
    return;
  }
  testing::TempHome home;
  std::vector<uint8_t> big(8 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  write_bytes(home.data() / "avatars/big.png", big);
  auto out = home.root() / "backup.zip";
  ASSERT_TRUE(export_bundle(path_to_utf8(out), "{\"v\":1}", {}).ok());
  auto before = read_bytes(out);

  // The same test program, running only this test, as the child; its folders are this one's.
  platform::SpawnOptions opts;
  opts.program = path_to_utf8(platform::executable_path());
  opts.args = {"--gtest_filter=BackupBundle.KilledExportLeavesThePreviousBundleIntact"};
  opts.env = {{kExportChild, "1"}};
  opts.capture_output = true;
  // The child never ends by itself, so this keeps it from staying behind when an assertion stops
  // the parent before the kill.
  opts.die_with_parent = true;
  auto child = platform::spawn(opts);
  ASSERT_TRUE(child.ok()) << child.error();
  auto ready = out;
  // Must match the name the child builds: backup.zip.ready, beside the bundle.
  ready += ".ready";
  for (int i = 0; i < 3000 && !fs::exists(ready); ++i)  // bounded: 30 s
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready)) << "the child never reached its first entry";
  ASSERT_TRUE(child->kill().ok());

  // The target is touched only by the final rename, which the child never reached.
  EXPECT_EQ(read_bytes(out), before);
  auto r = zip::Reader::open_file(out);
  ASSERT_TRUE(r.ok());
  auto j = r->read(0);
  EXPECT_EQ(std::string(j->begin(), j->end()), "{\"v\":1}");
}

// Stored data is not compressed, so the same bytes serve as both the packed and the plain content.
zip::testing::RawEntry stored(std::string name, std::string content) {
  auto b = as_bytes(content);
  return {std::move(name), zip::kStored, b, b};
}

TEST(BackupBundle, ImportRestoresWithoutOverwriting) {
  testing::TempHome home;
  write_bytes(home.data() / "avatars/keep.png", as_bytes("mine"));
  auto bundle = home.root() / "in.zip";
  write_bytes(bundle, zip::testing::assemble({
                          stored("data.json", "{\"first\":1}"),
                          stored("avatars/keep.png", "theirs"),
                          stored("logos/2024/new.png", "new"),
                          stored("huds/evil/index.html", "hud"),
                          stored("../escape.png", "x"),
                          stored("data.json", "{\"second\":2}"),
                      }));
  // The accepted text is the second document, since the last data.json in the archive counts. With
  // the first one the import would fail as changed and restore nothing.
  auto r = import_bundle(path_to_utf8(bundle), "{\"second\":2}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "{\"second\":2}");
  EXPECT_EQ(read_bytes(home.data() / "avatars/keep.png"), as_bytes("mine"));
  EXPECT_EQ(read_bytes(home.data() / "logos/2024/new.png"), as_bytes("new"));
  EXPECT_FALSE(fs::exists(home.data() / "huds"));
  // "../escape.png" taken from the data folder would land in config. The name fails the media path
  // rule, so the entry is passed over while the import still succeeds.
  EXPECT_FALSE(fs::exists(home.root() / "config/escape.png"));
  // The image is written under a temporary name and then linked to its own, so a leftover
  // temporary file would show up here.
  EXPECT_EQ(files_in(home.data() / "logos/2024"), std::vector<std::string>{"new.png"});
}

// Every file below `dir` with its bytes, by relative path.
std::map<std::string, std::vector<uint8_t>> tree_of(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> out;
  // A missing folder counts as empty. Folders inside `dir` are listed with no bytes, so a stray
  // empty folder also makes two trees differ.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[path_to_utf8(fs::relative(e.path(), dir))] =
        e.is_regular_file() ? read_bytes(e.path()) : std::vector<uint8_t>{};
  return out;
}

TEST(BackupBundle, ImportKeepsNoImageUntilTheDocumentIsAccepted) {
  testing::TempHome home;
  write_bytes(home.data() / "avatars/keep.png", as_bytes("mine"));
  auto bundle = home.root() / "in.zip";
  // A player record the page refuses (no nickname), with its avatar and a team logo.
  const std::string doc =
      R"({"format":"mokrel-backup","players":[{"id":"p1","avatar":"avatars/p1.png"}]})";
  write_bytes(bundle,
              zip::testing::assemble({stored("data.json", doc), stored("avatars/p1.png", "P1"),
                                      stored("logos/t1.png", "T1")}));
  // The logos folder does not exist yet. In the second case the import creates it and writes both
  // images to temporary files before it compares the documents, so the tree matches again only if
  // the files and the new folder are removed.
  const auto before = tree_of(home.data());
  struct Case {
    const char* label;
    std::optional<std::string> checked;
    std::string error;  // empty: replies the document
  } cases[] = {
      {"read to be checked", std::nullopt, ""},
      {"accepted a different document", std::string("{}"), "bundle changed since it was checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = import_bundle(path_to_utf8(bundle), c.checked);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, doc);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(tree_of(home.data()), before) << "the data folder is byte for byte as it was";
  }
}

TEST(BackupBundle, ImportRefusals) {
  testing::TempHome home;
  auto dir = home.root() / "b";
  fs::create_directories(dir);
  // The index below comes to 41 + 44 + 41 = 126, the first "B" of the logo. Flipping its lowest
  // bit makes it "C" while the recorded checksum stays the same.
  auto crc_damaged = zip::testing::assemble(
      {stored("data.json", "{}"), stored("avatars/a.png", "A"), stored("logos/b.png", "BBBB")});
  // The data of logos/b.png sits after two local records (30 bytes + name + data each).
  crc_damaged[(30 + 9 + 2) + (30 + 13 + 1) + 30 + 11] ^= 1;
  // Counted from the end, there are 22 bytes of end record, then the last central header of 46
  // bytes with its 13-byte name; the unpacked size is at offset 24 in that header. Four bytes of
  // 0xF0 read as 4042322160, above the cap of 2147483648.
  auto huge = zip::testing::assemble({stored("data.json", "{}"), stored("avatars/a.png", "A")});
  // The second entry claims 4 GiB unpacked: past the cap, refused before anything is read.
  std::memset(&huge[huge.size() - 22 - (46 + 13) + 24], 0xF0, 4);
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"no data.json", zip::testing::assemble({stored("avatars/a.png", "A")}),
       "data.json missing in bundle"},
      {"data.json in a folder",
       zip::testing::assemble({stored("x/data.json", "{}"), stored("avatars/a.png", "A")}),
       "data.json missing in bundle"},
      {"damaged image", crc_damaged, "read media: logos/b.png: CRC-32 mismatch"},
      {"unknown method",
       zip::testing::assemble({stored("data.json", "{}"), {"a", 99, as_bytes("A"), as_bytes("A")}}),
       "zip entry 1: a: unsupported compression method 99"},
      {"zip bomb", huge, "invalid zip: archive unpacks to more than 2147483648 bytes"},
      {"not a zip", as_bytes("hello"),
       "invalid zip: not a zip archive: no end of central directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_bytes(dir / "in.zip", c.bytes);
    // The text is passed as accepted so that the import really tries to restore. In the case of
    // the damaged logo, avatars/a.png has already been unpacked to a temporary file when the error
    // appears.
    auto r = import_bundle(path_to_utf8(dir / "in.zip"), "{}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(home.data() / "avatars/a.png")) << "nothing is restored";
    // The import removes the folders it made, so avatars may be gone, and files_in would throw on
    // it.
    if (fs::exists(home.data() / "avatars")) {
      EXPECT_EQ(files_in(home.data() / "avatars"), std::vector<std::string>{})
          << "no temporary file is left";
    }
  }
  EXPECT_EQ(import_bundle(path_to_utf8(dir)).error(), "not a file: " + path_to_utf8(dir));
  EXPECT_EQ(import_bundle(path_to_utf8(dir / "nope.zip")).error(),
            "not a file: " + path_to_utf8(dir / "nope.zip"));
}

TEST(BackupBundle, ImportStreamsLargeImages) {
  // 200 MiB of zeros packs into a few hundred KiB; the import gets far less room than that.
  constexpr uint64_t kBig = uint64_t{200} << 20;
  testing::TempHome home;
  auto bundle = home.root() / "in.zip";
  auto big = zip::testing::zeros_entry("avatars/big.png", kBig);
  write_bytes(bundle, zip::testing::assemble({stored("data.json", "{}"), big}));
#ifdef _WIN32
  // Wine neither reports a process's memory nor caps a job's: only the result is checked here.
  auto streamed = import_bundle(path_to_utf8(bundle), "{}");
  EXPECT_TRUE(streamed.ok() && *streamed == "{}");
#else
  // The 64 MiB of room is less than a third of the image, so holding it whole in memory would
  // fail.
  EXPECT_TRUE(zip::testing::within_address_space(uint64_t{64} << 20, [&] {
    auto r = import_bundle(path_to_utf8(bundle), "{}");
    return r.ok() && *r == "{}";
  }));
#endif
  EXPECT_EQ(fs::file_size(home.data() / "avatars/big.png"), kBig);
  EXPECT_EQ(files_in(home.data() / "avatars"), std::vector<std::string>{"big.png"});

  // Damage that shows only at the end of the stream restores nothing.
  fs::remove_all(home.data());
  // The image data stays as it was and only a declared value changes, so the mismatch is known
  // once all 200 MiB have been unpacked. The data folder was emptied first so that the image is
  // missing and takes the restoring path again.
  big.declared->second ^= 1;
  write_bytes(bundle, zip::testing::assemble({stored("data.json", "{}"), big}));
  auto r = import_bundle(path_to_utf8(bundle), "{}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "read media: avatars/big.png: CRC-32 mismatch");
  EXPECT_FALSE(fs::exists(home.data() / "avatars/big.png"));
}

TEST(BackupBundle, ImportSizeCap) {
  testing::TempHome home;
  auto f = home.root() / "big.zip";
  write_bytes(f, {});
  // The cap itself is still allowed: 536870912 bytes get as far as the zip reader, and one byte
  // more is refused by size before the file is opened.
  fs::resize_file(f, kBundleMaxBytes);  // sparse: read, and found not to be a zip
  EXPECT_EQ(import_bundle(path_to_utf8(f)).error(),
            "invalid zip: not a zip archive: no end of central directory");
  fs::resize_file(f, kBundleMaxBytes + 1);
  EXPECT_EQ(import_bundle(path_to_utf8(f)).error(), "bundle too large: 536870913 bytes");
}

TEST(BackupBundle, RoundTrip) {
  testing::TempHome home;
  write_bytes(home.data() / "avatars/a.png", as_bytes("A"));
  write_bytes(home.data() / "logos/2024/b.png", as_bytes("B"));
  auto out = home.root() / "backup.zip";
  ASSERT_TRUE(
      export_bundle(path_to_utf8(out), "{\"x\":1}", {"avatars/a.png", "logos/2024/b.png"}).ok());
  // With the whole data folder gone, the import has to create every folder again, including the
  // nested logos/2024.
  fs::remove_all(home.data());
  auto r = import_bundle(path_to_utf8(out), "{\"x\":1}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "{\"x\":1}");
  EXPECT_EQ(read_bytes(home.data() / "logos/2024/b.png"), as_bytes("B"));
  EXPECT_EQ(read_bytes(home.data() / "avatars/a.png"), as_bytes("A"));
}

}  // namespace
}  // namespace mokrel
