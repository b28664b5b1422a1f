// The HUD library's rows in mokrel.db (the `huds` table), written by the program alone: as the
// last step of an install, so that the page learns of a new HUD from the import's one reply, and
// by the removal of a HUD.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/json.hpp"
#include "huds/hud_manifest.hpp"
#include "base/result.hpp"

namespace host::plugins {
class SqlDatabase;
class SqlService;
}  // namespace host::plugins

namespace mokrel {

// Lists an installed HUD: a new row (id `new_id`), or, for a slug already listed, every column
// but the id and the first install time. One statement, so two overlapping imports of one slug
// cannot both insert. Answers the row as the page reads rows: its columns by name.
Result<host::Json> record_hud_row(host::plugins::SqlDatabase& db, const InstalledHud& h,
                                  int64_t now_ms, const std::string& new_id);

// Takes the row of `id` out of the list and answers it as record_hud_row does; null when no row
// has that id.
Result<host::Json> remove_hud_row(host::plugins::SqlDatabase& db, const std::string& id);

// The program's writes of the `huds` table.
struct HudRowWriter {
  // Writes an installed HUD's row and answers it.
  std::function<Result<host::Json>(const InstalledHud&)> record;
  // Removes the row of an id and answers it (null for none).
  std::function<Result<host::Json>(const std::string& id)> remove;
};

// record_hud_row and remove_hud_row on database `url` through the program's SQL service, in
// order with the page's own statements; a new row gets a fresh UUID v7 and the current time.
HudRowWriter hud_row_writer(std::shared_ptr<host::plugins::SqlService> sql, std::string url);

}  // namespace mokrel
