// The application's database for tests, made as the program makes it: every migration of
// desktop/core/migrations/ run in its listed order, so the tests read the schema the program
// writes rather than a copy of it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/json.hpp"
#include "fixtures.hpp"

namespace tavrel::testing {

// Runs `sql` on the database file `db_path`; throws naming the statement that failed.
inline void run_sql(const std::filesystem::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + db_path.string());
  }
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string why = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sql failed (" + why + "): " + sql.substr(0, 200));
}

// Creates `db_path` with the application's schema.
inline void create_app_database(const std::filesystem::path& db_path) {
  auto dir = mokrel::testing::source_file("desktop/core/migrations");
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  auto list = mokrel::Json::parse(read(dir / "migrations.json"));
  for (const auto& m : list) run_sql(db_path, read(dir / m.at("file").get<std::string>()));
}

}  // namespace tavrel::testing
