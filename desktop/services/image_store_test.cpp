/*
 * Exercises the image store against a temporary data folder: saving from memory and from disk,
 * refusing other content and oversized files, resolving references, and deleting. Each test makes
 * its own TempHome, so files left by one can't affect another. Errors are compared as full text,
 * which makes the wording part of what is tested.
 */
#include "services/image_store.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "services/temp_home_test_util.hpp"
#include "zip_test_util.hpp"
#include "platform/path_utf8.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;
using zip::testing::as_bytes;
using zip::testing::read_bytes;
using zip::testing::write_bytes;

// The version digit must be 7 and the variant digit 8, 9, a or b, as new_uuid7 writes them.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The first bytes of each kind the store takes, and of some it does not.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
const std::string kJpeg = "\xff\xd8\xff\xe0\0\x10JFIF";
// The length is given because the content holds zero bytes, at which a plain C string would end.
const std::string kWebp = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16);
// The box is 0x1c = 28 bytes long. Its major brand is mif1, and avif appears only as a compatible
// brand at offset 20, so looking at the major brand alone would miss this file.
const std::string kAvif = std::string(
    "\0\0\0\x1c"
    "ftypmif1\0\0\0\0mif1avifmiaf",
    28);

// Covers the returned reference, the stored bytes and the name, whose extension must follow the
// content.
TEST(ImageStore, SavesIntoTheRightFolderUnderFreshNamesOfItsContent) {
  testing::TempHome home;
  struct Case {
    const char* folder;
    std::string content;
    const char* stored_ext;
  } cases[] = {{"avatars", kPng, "png"}, {"logos", kJpeg, "jpg"}, {"logos", kAvif, "avif"}};
  for (const auto& c : cases) {
    const auto bytes = as_bytes(c.content);
    auto ref = store_image(bytes, c.folder);
    ASSERT_TRUE(ref.ok()) << ref.error();
    std::string prefix = std::string(c.folder) + "/";
    ASSERT_EQ(ref->rfind(prefix, 0), 0u) << *ref;
    std::string file = ref->substr(prefix.size());
    // A UUID takes 36 characters; what follows must be the dot and the extension.
    EXPECT_TRUE(std::regex_match(file.substr(0, 36), kUuid)) << file;
    EXPECT_EQ(file.substr(36), std::string(".") + c.stored_ext);
    EXPECT_EQ(read_bytes(home.data() / c.folder / file), bytes);
  }
  // The same bytes stored twice give two files: the store does not look for duplicates, so
  // deleting one reference leaves the other valid.
  auto a = store_image(as_bytes(kPng), "avatars"), b = store_image(as_bytes(kPng), "avatars");
  EXPECT_NE(*a, *b);
  // The first four bytes match the PNG signature but the line-ending bytes after them don't, so
  // the whole signature has to be compared.
  EXPECT_EQ(store_image(as_bytes("\x89PNG not really"), "avatars").error(), "Not an image file");
}

TEST(ImageStore, SavesFromPath) {
  testing::TempHome home;
  // The sources lie next to the data folder, not in it, so a stored file can't be mistaken for its
  // source.
  auto src = home.root() / "pick";
  write_bytes(src / "Logo.WEBP", as_bytes(kWebp));
  write_bytes(src / "logo", as_bytes(kPng));
  write_bytes(src / ".hidden", as_bytes(kJpeg));
  write_bytes(src / "anim.gif", as_bytes("GIF89a\x01\0\x01\0"));
  write_bytes(src / "photo.avif", as_bytes(kAvif));
  write_bytes(src / "scan.tiff", as_bytes(kPng));
  write_bytes(src / "photo.png", as_bytes(kJpeg));
  // The content names the stored file, whatever the name says.
  struct Case {
    const char* name;
    const char* suffix;
  } cases[] = {{"Logo.WEBP", ".webp"}, {"logo", ".png"},        {".hidden", ".jpg"},
               {"anim.gif", ".gif"},   {"photo.avif", ".avif"}, {"scan.tiff", ".png"},
               {"photo.png", ".jpg"}};
  // The names include an upper-case extension, none at all, a leading dot and two that contradict
  // the content; none of that may reach the stored name.
  for (const auto& c : cases) {
    auto ref = store_image_from_file(path_to_utf8(src / c.name), "logos");
    ASSERT_TRUE(ref.ok()) << ref.error();
    EXPECT_EQ(ref->substr(ref->size() - std::strlen(c.suffix)), c.suffix) << c.name;
    // The reference can be appended to the data folder directly, and the copy must match its
    // source byte for byte.
    EXPECT_EQ(read_bytes(home.data() / *ref), read_bytes(src / c.name));
  }
  // A folder is refused with the same words as a missing file, since neither is a regular file.
  EXPECT_EQ(store_image_from_file(path_to_utf8(src), "logos").error(),
            "not a file: " + path_to_utf8(src));
  EXPECT_EQ(store_image_from_file(path_to_utf8(src / "missing.png"), "avatars").error(),
            "not a file: " + path_to_utf8(src / "missing.png"));
}

// Runs refused and accepted files through one folder, so the count at the end shows that a refusal
// leaves nothing behind.
TEST(ImageStore, AFileThatIsNoImageOrTooLargeIsRefusedAndNothingStored) {
  testing::TempHome home;
  auto src = home.root() / "drop";
  // Padded to exactly kMaxImageBytes, the largest size accepted; the "over.png" case adds one byte
  // and must fail.
  const std::string big_png = kPng + std::string(kMaxImageBytes - kPng.size(), '\0');
  struct Case {
    const char* name;
    std::string content;
    const char* error;  // nullptr: stored
  } cases[] = {
      {"notes.png", "just some notes\n", "Not an image file"},
      {"empty.png", "", "Not an image file"},
      {"scan.png", std::string("II*\0tiff bytes", 14), "Not an image file"},
      {"riff.webp", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "Not an image file"},
      {"movie.avif",
       std::string("\0\0\0\x14"
                   "ftypisom\0\0\0\0isom",
                   20),
       "Not an image file"},
      // "avif" in the minor version's place is no brand.
      {"minor.avif",
       std::string("\0\0\0\x14"
                   "ftypisomavifisom",
                   20),
       "Not an image file"},
      {"cap.png", big_png, nullptr},
      {"over.png", big_png + "!", "Image is larger than 10 MiB"},
  };
  for (const auto& c : cases) {
    // Names the case in every failure message, since the assertions below are shared by all of
    // them.
    SCOPED_TRACE(c.name);
    write_bytes(src / c.name, as_bytes(c.content));
    auto ref = store_image_from_file(path_to_utf8(src / c.name), "avatars");
    if (c.error == nullptr) {
      EXPECT_TRUE(ref.ok()) << ref.error();
      continue;
    }
    // Ends the test on an unexpected success, because error() is read next.
    ASSERT_FALSE(ref.ok());
    EXPECT_EQ(ref.error(), c.error);
  }
  // The folder exists by now because "cap.png" was stored in it; otherwise the iterator would
  // throw.
  size_t stored = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.data() / "avatars")) ++stored;
  EXPECT_EQ(stored, 1u) << "only the image at the cap";
}

TEST(ImageStore, AbsPathOnlyInsideTheImageFolders) {
  testing::TempHome home;
  auto in_data = [&](const char* rel) {
    // The resolver appends piece by piece while `rel` goes in whole with its "/", so on Windows
    // the separators would differ without make_preferred.
    return path_to_utf8((home.data() / rel).make_preferred());
  };
  // Dropped pieces decide the outcome: "C:/logos/x.png" loses "C:" and resolves, while
  // "../../x.png" is left with one piece and is refused. The error repeats the reference as it was
  // given. None of these files exist, as resolving doesn't look at the disk.
  struct Case {
    const char* ref;
    std::string result;  // the path, or the error text
  } cases[] = {
      {"avatars/x.png", in_data("avatars/x.png")},
      {"avatars\\x.png", in_data("avatars/x.png")},
      {"logos/2024/a.png", in_data("logos/2024/a.png")},
      {"./avatars//x.png", in_data("avatars/x.png")},
      {"../avatars/x.png", in_data("avatars/x.png")},
      {"avatars/../../x.png", in_data("avatars/x.png")},
      {"C:/logos/x.png", in_data("logos/x.png")},
      {"../../x.png", "not an image path: ../../x.png"},
      {"huds/a/b", "not an image path: huds/a/b"},
      {"C:/x.png", "not an image path: C:/x.png"},
      {"avatars", "not an image path: avatars"},
      {"logs/app.log", "not an image path: logs/app.log"},
      {"", "empty path"},
  };
  for (const auto& c : cases) {
    auto r = avatar_abs_path(c.ref);
    EXPECT_EQ(r.ok() ? *r : r.error(), c.result) << c.ref;
  }
}

TEST(ImageStore, DeleteOnlyImages) {
  testing::TempHome home;
  auto ref = store_image(as_bytes(kPng), "avatars");
  ASSERT_TRUE(ref.ok());
  // A real file outside the image folders, to show that the refusal below leaves it in place.
  write_bytes(home.data() / "huds/a/b", as_bytes("hud file"));
  fs::create_directories(home.data() / "logos/sub");

  EXPECT_TRUE(delete_avatar(*ref).ok());
  EXPECT_FALSE(fs::exists(home.data() / *ref));
  // Deleting is repeatable: a reference whose file is gone, or an empty one, succeeds without
  // doing anything.
  EXPECT_TRUE(delete_avatar(*ref).ok()) << "already gone";
  EXPECT_TRUE(delete_avatar("").ok());
  EXPECT_EQ(delete_avatar("huds/a/b").error(), "not an image path: huds/a/b");
  EXPECT_TRUE(fs::exists(home.data() / "huds/a/b"));
  // The reference resolves, since it lies in logos/, so it is the directory check in delete_avatar
  // that stops it.
  EXPECT_EQ(delete_avatar("logos/sub").error(), "delete avatar: Is a directory");
  EXPECT_TRUE(fs::exists(home.data() / "logos/sub"));
}

TEST(ImageStore, FolderCannotBeCreated) {
  testing::TempHome home;
  // A regular file takes the folder's name, so creating the folder fails before any image is
  // written.
  write_bytes(home.data() / "logos", as_bytes("a file in the way"));
  EXPECT_EQ(store_image(as_bytes(kPng), "logos").error(),
            "create_dir_all " + path_to_utf8(home.data() / "logos") + ": Not a directory");
}

TEST(ImageStore, NoDataFolder) {
  testing::TempHome home;
  home.clear_roaming();
  // The content is checked before the folder is looked up, so it takes a real signature to reach
  // this error.
  EXPECT_EQ(store_image(as_bytes(kPng), "avatars").error(), "no app data dir");
  EXPECT_EQ(avatar_abs_path("avatars/x.png").error(), "no app data dir");
}

}  // namespace
}  // namespace mokrel
