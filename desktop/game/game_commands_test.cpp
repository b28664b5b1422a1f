/*
 * Sends JSON arguments through a dispatcher and compares the replies and error texts exactly. A
 * temporary home and cfg folder take the files written along the way. The steps share both
 * folders, so their order matters: the detection calls run before anything is installed, and the
 * user cfg is read back after it is written.
 */
#include "game/game_commands.hpp"

#include <gtest/gtest.h>

#include "core/dispatcher.hpp"
#include "game/game_test_util.hpp"
#include "services/temp_home_test_util.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

// Each call gets a new context, so the steps share nothing but the dispatcher and the files on
// disk.
Result<Json> call(const Dispatcher& d, std::string_view name, const Json& args) {
  CommandContext ctx;
  return d.dispatch({name, args}, ctx);
}

TEST(GameCommands, RowsDecodeTheirArguments) {
  testing::TempHome home;
  testing::TempDir cfg;
  testing::ScopedEnv roots("MOKREL_DRIVE_ROOTS", std::nullopt);
  Dispatcher d;
  add_game_commands(d);
  EXPECT_EQ(call(d, "detect_steam", Json::object())->dump(),
            R"({"installed":false,"path":null,"libraries":[]})");
  EXPECT_EQ(call(d, "detect_cs2", {{"overrideDir", nullptr}})->dump(),
            R"({"installed":false,"install_dir":null,"cfg_dir":null,"exe_path":null})");
  // The override is reported as the install folder even though this temporary folder is still
  // empty.
  EXPECT_EQ(call(d, "detect_cs2", {{"overrideDir", cfg.str()}})->at("install_dir"), cfg.str());
  EXPECT_EQ(call(d, "detect_hlae", Json::object())->dump(),
            R"({"installed":false,"exe_path":null})");
  EXPECT_EQ(call(d, "install_gsi_cfg", {{"cs2CfgDir", cfg.str()}}).error(),
            "command install_gsi_cfg missing required key port");
  // 70000 is above 65535, the largest 16-bit port, so the argument is refused before the handler
  // runs.
  EXPECT_EQ(call(d, "install_gsi_cfg", {{"cs2CfgDir", cfg.str()}, {"port", 70000}}).error(),
            "invalid args `port` for command `install_gsi_cfg`: invalid value: integer `70000`, "
            "expected u16");
  EXPECT_EQ(*call(d, "install_gsi_cfg", {{"cs2CfgDir", cfg.str()}, {"port", 9940}}),
            Json((cfg.path() / "gamestate_integration_mokrel.cfg").string()));
  EXPECT_EQ(*call(d, "write_user_cfg", {{"cs2CfgDir", cfg.str()}, {"content", "a\r\nb"}}), Json());
  // Written as "a\r\nb", the text comes back with plain line feeds and one added at the end.
  EXPECT_EQ(*call(d, "read_user_cfg", {{"cs2CfgDir", cfg.str()}}), Json("a\nb\n"));
  EXPECT_EQ(call(d, "observe_cfg_template", Json::object())->size(), 20u);
  // Without a cfg folder its path is null, but the script's path is already known and must match
  // where the install below puts it.
  auto status = call(d, "installation_status", Json::object());
  EXPECT_EQ(status->at("gsi_cfg_path"), Json());
  EXPECT_EQ(*call(d, "install_mirv_mjs", {{"wsPort", 9940}}), status->at("mjs_path"));

  EXPECT_EQ(call(d, "launch_hlae", Json::object()).error(),
            "command launch_hlae missing required key args");
  // Both paths are given, so width is the first required member still missing.
  EXPECT_EQ(call(d, "launch_hlae", {{"args", {{"hlae_path", "h"}, {"cs2_exe", "c"}}}}).error(),
            "invalid args `args` for command `launch_hlae`: missing field `width`");
  EXPECT_EQ(call(d, "launch_hlae", {{"args", "x"}}).error(),
            "invalid args `args` for command `launch_hlae`: invalid type: string \"x\", expected "
            "struct LaunchArgs");
  // This record decodes, so the error comes from the launch itself, which looks for HLAE before it
  // looks for the game "c".
  Json args = mokrel::testing::launch_args_record((cfg.path() / "none/HLAE.exe").string(), "c");
  EXPECT_EQ(call(d, "launch_hlae", {{"args", args}}).error(),
            "HLAE not found: " + (cfg.path() / "none/HLAE.exe").string());
}

}  // namespace
}  // namespace mokrel
