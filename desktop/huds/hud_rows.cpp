/*
 * Keeps the `huds` table in step with installed HUDs. Two functions do the SQL on an open
 * database, and hud_row_writer wraps them as callbacks that reach the database through the shared
 * service. Both answer the row itself, and a failing statement ends the call with its error.
 */
#include "huds/hud_rows.hpp"

#include <fmt/format.h>

#include <chrono>

#include "plugins/sql/sql_service.hpp"
#include "services/uuid7.hpp"

namespace mokrel {

using host::Json;

Result<Json> record_hud_row(host::plugins::SqlDatabase& db, const InstalledHud& h, int64_t now_ms,
                            const std::string& new_id) {
  // $11 appears twice, so a new row starts with equal install and update times. The conflict
  // branch leaves out `id` and `installed_at`, which therefore keep their first values.
  static const std::string kUpsert =
      "INSERT INTO huds (id, slug, name, version, author, description, primary_color, entry, "
      "tags, size, installed_at, updated_at)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11)"
      " ON CONFLICT(slug) DO UPDATE SET name = excluded.name, version = excluded.version,"
      " author = excluded.author, description = excluded.description,"
      " primary_color = excluded.primary_color, entry = excluded.entry, tags = excluded.tags,"
      " size = excluded.size, updated_at = excluded.updated_at";
  // The order must match $1 to $11. Tags go into one column as JSON text, such as ["t"].
  Json values = {new_id,        h.slug,          h.name,  h.version,           h.author,
                 h.description, h.primary_color, h.entry, Json(h.tags).dump(), h.size,
                 now_ms};
  if (auto w = db.execute(kUpsert, values); !w) return std::move(w).take_error();
  // Read back by slug, since a HUD already listed keeps its old id and `new_id` is then not in the
  // table.
  auto rows = db.select("SELECT * FROM huds WHERE slug = $1 LIMIT 1", Json::array({h.slug}));
  if (!rows) return std::move(rows).take_error();
  if (rows->empty()) return err(fmt::format("HUD {} was not listed", h.slug));
  return (*rows)[0];
}

Result<Json> remove_hud_row(host::plugins::SqlDatabase& db, const std::string& id) {
  // The row is fetched before the delete, as it could not be answered afterwards.
  auto rows = db.select("SELECT * FROM huds WHERE id = $1 LIMIT 1", Json::array({id}));
  if (!rows) return std::move(rows).take_error();
  if (rows->empty()) return Json(nullptr);
  if (auto w = db.execute("DELETE FROM huds WHERE id = $1", Json::array({id})); !w)
    return std::move(w).take_error();
  return (*rows)[0];
}

HudRowWriter hud_row_writer(std::shared_ptr<host::plugins::SqlService> sql, std::string url) {
  // The callbacks hold their own copies of the pointer and the url, so the service lives as long
  // as they do.
  auto record = [sql, url](const InstalledHud& h) {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::string id = new_uuid7();
    return sql->with_database(url, [&](host::plugins::SqlDatabase& db) {
      return record_hud_row(db, h, static_cast<int64_t>(now), id);
    });
  };
  auto remove = [sql, url](const std::string& id) {
    return sql->with_database(
        url, [&](host::plugins::SqlDatabase& db) { return remove_hud_row(db, id); });
  };
  return {std::move(record), std::move(remove)};
}

}  // namespace mokrel
