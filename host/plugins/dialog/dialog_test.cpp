/*
 * Checks the dialog plugin's parsing, patterns and answers through plain function calls, so no
 * display or GTK main loop is needed. JSON literals stand for the page's arguments, and both
 * accepted and refused forms are covered.
 */
#include <gtest/gtest.h>

#include "plugins/dialog/dialog_request.hpp"

namespace host::plugins {
namespace {

TEST(Dialog, ReadsFileDialogRequests) {
  auto r = parse_file_dialog(Json::parse(R"({"title":"Choose HUD .zip","multiple":false,
      "filters":[{"name":"HUD package","extensions":["zip"]}]})"),
                             false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->title, "Choose HUD .zip");
  ASSERT_EQ(r->filters.size(), 1u);
  EXPECT_EQ(r->filters[0].extensions, std::vector<std::string>{"zip"});
  auto folder = parse_file_dialog(Json::parse(R"({"directory":true})"), false);
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->directory);
  // The same "directory" flag that was honoured for opening must be ignored for saving, and a bare
  // file name must pass through unchanged.
  auto save = parse_file_dialog(
      Json::parse(R"({"defaultPath":"mokrel-backup-2026-12-15.zip","directory":true})"), true);
  ASSERT_TRUE(save.ok());
  EXPECT_FALSE(save->directory);
  EXPECT_EQ(save->default_path, "mokrel-backup-2026-12-15.zip");
  // In turn: filters that are no list, a filter without a name, a title that is no text, and an
  // extension that is no text.
  for (const char* bad : {R"({"filters":"zip"})", R"({"filters":[{"extensions":["zip"]}]})",
                          R"({"title":5})", R"({"filters":[{"name":"x","extensions":[1]}]})"})
    EXPECT_FALSE(parse_file_dialog(Json::parse(bad), false).ok()) << bad;
}

TEST(Dialog, ReadsMessageRequests) {
  auto r = parse_message(Json::parse(
      R"({"message":"Delete?","title":"Are you sure?","kind":"warning","buttons":"OkCancel"})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->kind, MessageKind::Warning);
  EXPECT_EQ(r->buttons, MessageButtons::OkCancel);
  // The message is the one required argument, so a title alone fails.
  EXPECT_FALSE(parse_message(Json::parse(R"({"title":"x"})")).ok());
  EXPECT_FALSE(parse_message(Json::parse(R"({"message":"x","kind":"fatal"})")).ok());
}

TEST(Dialog, ExtensionPatternsIgnoreLetterCase) {
  EXPECT_EQ(extension_pattern("zip"), "*.[zZ][iI][pP]");
  // Digits have no letter case and stay outside brackets.
  EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(extension_pattern("*"), "*");
}

TEST(Dialog, AnswersNullWhenCancelled) {
  FileDialogRequest one, many;
  many.multiple = true;
  EXPECT_EQ(file_dialog_answer(one, {}, false), nullptr);
  // The same accepted answer has two shapes: a plain text for a single request, a list for a
  // multiple one.
  EXPECT_EQ(file_dialog_answer(one, {"/a.zip"}, true), "/a.zip");
  EXPECT_EQ(file_dialog_answer(many, {"/a", "/b"}, true), Json::parse(R"(["/a","/b"])"));
}

}  // namespace
}  // namespace host::plugins
