/*
 * Drives the service commands through a real dispatcher, as a caller would, with JSON arguments
 * and a temporary data folder. It checks argument decoding, the JSON form of results and the error
 * texts. The logs-folder tests swap PATH to control which viewer is found, and put it back right
 * after the call.
 */
#include "services/service_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/dispatcher.hpp"
#include "services/temp_home_test_util.hpp"
#include "zip_test_util.hpp"
#include "platform/path_utf8.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

// Each call gets a fresh context, so nothing carries over between commands except what is on disk.
Result<Json> call(const Dispatcher& d, std::string_view name, const Json& args) {
  CommandContext ctx;
  return d.dispatch({name, args}, ctx);
}

TEST(ServiceCommands, RowsDecodeTheirArguments) {
  testing::TempHome home;
  Dispatcher d;
  add_service_commands(d);
  EXPECT_TRUE(call(d, "append_app_log", {{"line", "hello"}}).ok());
  // The command adds the line break and creates the logs folder itself; nothing here made it
  // beforehand.
  EXPECT_EQ(zip::testing::read_bytes(home.data() / "logs/app.log"),
            zip::testing::as_bytes("hello\n"));

  // A GIF sent as ".png" is stored as what it is.
  const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
  auto ref = call(d, "save_logo", {{"bytes", gif}, {"ext", ".png"}});
  ASSERT_TRUE(ref.ok()) << ref.error();
  EXPECT_EQ(ref->get<std::string>().substr(0, 6), "logos/");
  EXPECT_EQ(ref->get<std::string>().substr(ref->get<std::string>().size() - 4), ".gif");
  // A logo reference goes through the avatar command on purpose: both folders resolve there.
  auto abs = call(d, "avatar_abs_path", {{"relative", *ref}});
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(zip::testing::read_bytes(platform::path_from_utf8(abs->get<std::string>())), gif);
  // A command without a value answers with JSON null on success.
  EXPECT_EQ(call(d, "delete_avatar", {{"relative", *ref}})->dump(), "null");

  // 256 doesn't fit into a byte, so decoding fails and the handler never runs; the "PK" bytes are
  // not judged as an image.
  EXPECT_EQ(call(d, "save_avatar", {{"bytes", {80, 75, 256}}, {"ext", "png"}}).error(),
            "invalid args `bytes` for command `save_avatar`: invalid value: integer `256`, "
            "expected u8");
  auto id = call(d, "device_id", Json::object());
  // The machine running the test may have no identifier, so only a successful answer is measured.
  if (id.ok()) {
    EXPECT_EQ(id->get<std::string>().size(), 64u);
  }
  EXPECT_EQ(call(d, "export_bundle", {{"path", "x"}, {"json", "{}"}}).error(),
            "command export_bundle missing required key media");
}

// Windows finds Explorer in its own folder before PATH, so no stand-in viewer can take its place.
#ifndef _WIN32
TEST(ServiceCommands, OpenLogsFolderCreatesItAndStartsTheViewer) {
  testing::TempHome home;
  auto bin = home.root() / "bin";
  fs::create_directories(bin);
  auto record = home.root() / "opened";
  {
    std::ofstream s(bin / "xdg-open");
    s << "#!/bin/sh\nprintf '%s' \"$@\" > '" << record.string() << ".part'\nmv '" << record.string()
      << ".part' '" << record.string() << "'\n";
  }
  // Without the execute permission the script couldn't be started through PATH.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  Dispatcher d;
  add_service_commands(d);
  auto r = call(d, "open_logs_folder", Json::object());
  ::setenv("PATH", old_path.c_str(), 1);
  // PATH is already restored here, since a failed ASSERT leaves the test at once.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(fs::is_directory(home.data() / "logs"));
  // The viewer runs detached; wait for its record (bounded).
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // printf '%s' adds no line break, so the record is exactly the path passed to the viewer.
  EXPECT_EQ(zip::testing::read_bytes(record),
            zip::testing::as_bytes((home.data() / "logs").string()));
}

TEST(ServiceCommands, OpenLogsFolderWithoutViewer) {
  testing::TempHome home;
  // The "empty" folder is never created, so the PATH set below holds no viewer at all.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (home.root() / "empty").c_str(), 1);
  Dispatcher d;
  add_service_commands(d);
  auto r = call(d, "open_logs_folder", Json::object());
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(r.ok());
  // Only the prefix is compared, as the rest is the platform's own error text.
  EXPECT_EQ(r.error().rfind("spawn explorer: ", 0), 0u) << r.error();
}
#endif

}  // namespace
}  // namespace mokrel
