// One SQLite connection with the page's statement rules: parameters written `$1` … `$n` are
// bound by their number, rows come back as JSON objects keyed by column name, and schema
// migrations are applied once and recorded in a bookkeeping table.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"
#include "plugins/sql/migration.hpp"

namespace host::plugins {

using mokrel::Result;
using mokrel::Status;

struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

// Name of the table in which applied migrations are recorded.
inline constexpr const char* kMigrationTable = "_mokrel_migrations";

// How long a statement waits for the file lock another connection (the sidecar) holds.
inline constexpr int kBusyTimeoutMs = 10000;

class SqlDatabase {
 public:
  // Opens or creates the file (its folder must exist), in WAL mode with a busy time-out.
  static Result<SqlDatabase> open(const std::filesystem::path& file);

  SqlDatabase(SqlDatabase&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  SqlDatabase& operator=(SqlDatabase&& o) noexcept;
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;
  ~SqlDatabase();

  // Runs every statement of `query` with `values` (a JSON array; `$k` takes element k-1).
  Result<ExecResult> execute(const std::string& query, const Json& values);
  // As execute, collecting the rows of every statement.
  Result<Json> select(const std::string& query, const Json& values);
  // Runs a list of {query, values} in one transaction (a savepoint inside one the caller
  // already holds) and answers one {rowsAffected, lastInsertId} per statement. The first
  // statement that fails rolls the whole list back; its error names its index from 0.
  Result<Json> batch(const Json& statements);

  // Creates the bookkeeping table, checks what is recorded against `list` and applies what is
  // missing in ascending version order, each in its own transaction. An error names the
  // migration concerned; migrations committed before it stay applied.
  Status migrate(const std::vector<Migration>& list);

  sqlite3* handle() { return db_; }

 private:
  explicit SqlDatabase(sqlite3* db) : db_(db) {}
  template <class OnRow>
  Status run(const std::string& query, const Json& values, OnRow&& on_row);

  sqlite3* db_ = nullptr;
};

// Digest recorded with an applied migration (SHA-256 of its SQL text).
std::vector<uint8_t> migration_checksum(const std::string& sql);

}  // namespace host::plugins
