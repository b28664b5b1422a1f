/*
 * Derives the `mokrel` folder and its `logs` sub-folder from the roaming application-data folder,
 * which is looked up anew on each call.
 */
#include "services/data_dir.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/folders.hpp"

namespace mokrel {

Result<std::filesystem::path> data_dir() {
  auto roaming = platform::roaming_app_data();
  if (!roaming) return err("no app data dir");
  return *roaming / "mokrel";
}

Result<std::filesystem::path> logs_dir() {
  auto roaming = platform::roaming_app_data();
  if (!roaming) return err("no data dir");
  auto dir = *roaming / "mokrel" / "logs";
  std::error_code ec;
  // A folder that already exists leaves ec clear, so repeated calls succeed.
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(fmt::format("create logs dir: {}", ec.message()));
  return dir;
}

}  // namespace mokrel
