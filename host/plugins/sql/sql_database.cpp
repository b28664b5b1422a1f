/*
 * Runs SQL text with JSON parameters on one SQLite connection and brings its schema up to date.
 * execute and select both go through run, which prepares each statement in the text, binds the
 * values and steps through the rows; batch wraps several execute calls in one transaction or
 * savepoint. migrate uses select and execute on its own table, compares the recorded migrations
 * with the given list and applies the missing ones in version order.
 */
#include "plugins/sql/sql_database.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

namespace host::plugins {
namespace {

// Copies the text at once, because SQLite may overwrite its message on the next call on this
// connection.
std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }

// Finalizes the statement on every way out of run, also after a failed bind or step. Finalizing
// the null handle that blank text leaves does nothing.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

// The value index (0-based) a parameter takes: `$k`/`?k` take element k-1, a bare `?` its
// position. Other names are refused.
Result<size_t> value_index(sqlite3_stmt* stmt, int param) {
  // SQLite numbers named parameters by first appearance: in "VALUES ($2, $1)" parameter 1 is named
  // $2, so the name, not the number, must choose element 1.
  const char* name = sqlite3_bind_parameter_name(stmt, param);
  if (name == nullptr) return static_cast<size_t>(param - 1);
  std::string n(name);
  // At most nine digits get through, so stol cannot overflow; $0 passes this test but fails k >=
  // 1.
  if (n.size() >= 2 && (n[0] == '$' || n[0] == '?') &&
      std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      n.size() <= 10) {
    long k = std::stol(n.substr(1));
    if (k >= 1) return static_cast<size_t>(k - 1);
  }
  return mokrel::err(fmt::format("unsupported parameter {}: use $1, $2, ...", n));
}

Status bind_value(sqlite3* db, sqlite3_stmt* stmt, int param, const Json& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      rc = sqlite3_bind_null(stmt, param);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int64(stmt, param, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, param, v.get<int64_t>());
      break;
    // Up to 9223372036854775807 the value stays an integer; 9223372036854775808 no longer fits
    // SQLite's signed 64 bits and is bound as a floating-point number, which can lose digits.
    case Json::value_t::number_unsigned: {
      auto u = v.get<uint64_t>();
      rc = u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? sqlite3_bind_int64(stmt, param, static_cast<int64_t>(u))
               : sqlite3_bind_double(stmt, param, static_cast<double>(u));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, param, v.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, param, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case Json::value_t::binary: {
      const auto& b = v.get_binary();
      rc = sqlite3_bind_blob64(stmt, param, b.data(), b.size(), SQLITE_TRANSIENT);
      break;
    }
    case Json::value_t::array:
    case Json::value_t::object: {
      // Structured values are stored as their JSON text.
      std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
      // SQLITE_TRANSIENT makes SQLite copy the text, since s is gone by the time the statement is
      // stepped.
      rc = sqlite3_bind_text64(stmt, param, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return mokrel::err(errmsg(db));
  return {};
}

// The count is the highest parameter number, not the number of marks: a lone ?3 gives 3, where 1
// and 2 have no name and take elements 0 and 1, so three values are needed. Surplus values are
// ignored, so the statements of one text may use different parts of the list.
Status bind_all(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
  int count = sqlite3_bind_parameter_count(stmt);
  for (int p = 1; p <= count; ++p) {
    auto idx = value_index(stmt, p);
    if (!idx) return std::move(idx).take_error();
    if (*idx >= values.size()) {
      const char* name = sqlite3_bind_parameter_name(stmt, p);
      return mokrel::err(fmt::format("no value given for parameter {} ({} values given)",
                                     name ? name : fmt::format("?{}", p), values.size()));
    }
    auto st = bind_value(db, stmt, p, values[*idx]);
    if (!st) return st;
  }
  return {};
}

Json column_value(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return Json(static_cast<int64_t>(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(stmt, col);
      return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case SQLITE_TEXT: {
      // The text is fetched before the byte count, because a conversion to UTF-8 can change the
      // length. Using the count also keeps NULs inside the text.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      return Json(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, col));
      Json arr = Json::array();
      int n = sqlite3_column_bytes(stmt, col);
      for (int i = 0; i < n; ++i) arr.push_back(p[i]);
      return arr;
    }
    default:
      return Json(nullptr);
  }
}

// Runs the statements in the text without values and stops at the first failure. SQLite allocates
// the message, so it is copied and then released with sqlite3_free.
Status exec_plain(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : errmsg(db);
    sqlite3_free(msg);
    return mokrel::err(text);
  }
  return {};
}

}  // namespace

// Hashes the exact bytes, so even an added space in an applied migration makes migrate refuse the
// database.
std::vector<uint8_t> migration_checksum(const std::string& sql) {
  std::vector<uint8_t> out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(sql.data()), sql.size());
  return out;
}

Result<SqlDatabase> SqlDatabase::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle, which holds the message and must be closed.
    std::string text = db ? errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return mokrel::err(fmt::format("open {}: {}", file.string(), text));
  }
  SqlDatabase out(db);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (auto st = exec_plain(db, "PRAGMA journal_mode=WAL;"); !st)
    return mokrel::err(fmt::format("open {}: {}", file.string(), st.error()));
  return out;
}

// Closes its own connection, takes the other's and leaves null there, so no handle is closed
// twice; closing null does nothing.
SqlDatabase& SqlDatabase::operator=(SqlDatabase&& o) noexcept {
  if (this != &o) {
    sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

SqlDatabase::~SqlDatabase() { sqlite3_close_v2(db_); }

// Every statement in the text gets the same list, and $1 means its first element in each. Outside
// a transaction, statements that ran before a failing one keep their effect. on_row must read the
// row before it returns, because the next step replaces it.
template <class OnRow>
Status SqlDatabase::run(const std::string& query, const Json& values, OnRow&& on_row) {
  static const Json kNoValues = Json::array();
  const Json& vals = values.is_null() ? kNoValues : values;
  if (!vals.is_array()) return mokrel::err("the statement's values must be a list");
  const char* p = query.data();
  const char* end = query.data() + query.size();
  while (p < end) {
    Stmt stmt;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt.s, &tail) != SQLITE_OK)
      return mokrel::err(errmsg(db_));
    p = tail;
    if (stmt.s == nullptr) continue;  // blank text or a comment
    if (auto st = bind_all(db_, stmt.s, vals); !st) return st;
    for (;;) {
      int rc = sqlite3_step(stmt.s);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return mokrel::err(errmsg(db_));
      on_row(stmt.s);
    }
  }
  return {};
}

// The row count is the growth of the connection's running total, so it sums all statements in the
// text and includes rows changed by triggers. last_insert_id belongs to the connection: after an
// UPDATE it can still show an earlier INSERT.
Result<ExecResult> SqlDatabase::execute(const std::string& query, const Json& values) {
  sqlite3_int64 before = sqlite3_total_changes64(db_);
  auto st = run(query, values, [](sqlite3_stmt*) {});
  if (!st) return std::move(st).take_error();
  ExecResult r;
  r.rows_affected = sqlite3_total_changes64(db_) - before;
  r.last_insert_id = sqlite3_last_insert_rowid(db_);
  return r;
}

Result<Json> SqlDatabase::select(const std::string& query, const Json& values) {
  Json rows = Json::array();
  auto st = run(query, values, [&rows](sqlite3_stmt* s) {
    Json row = Json::object();
    int n = sqlite3_column_count(s);
    // Columns are keyed by name, so of two columns with the same name the later one wins; aliases
    // keep both.
    for (int c = 0; c < n; ++c) row[sqlite3_column_name(s, c)] = column_value(s, c);
    rows.push_back(std::move(row));
  });
  if (!st) return std::move(st).take_error();
  return rows;
}

// If the last of three statements fails, the first two are undone as well, and the error calls it
// statement 2, counting from 0. BEGIN IMMEDIATE takes the write lock up front.
Result<Json> SqlDatabase::batch(const Json& statements) {
  if (!statements.is_array()) return mokrel::err("the batch's statements must be a list");
  // Inside a transaction the page opened, a savepoint keeps the batch whole without ending it.
  const bool own = sqlite3_get_autocommit(db_) != 0;
  if (auto st = exec_plain(db_, own ? "BEGIN IMMEDIATE" : "SAVEPOINT mokrel_batch"); !st)
    return std::move(st).take_error();
  // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow to remove
  // it. The outer transaction goes on.
  auto undo = [&] {
    (void)exec_plain(db_, own ? "ROLLBACK" : "ROLLBACK TO mokrel_batch; RELEASE mokrel_batch");
  };
  Json out = Json::array();
  for (size_t i = 0; i < statements.size(); ++i) {
    const Json& s = statements[i];
    const Json* query = s.is_object() && s.contains("query") ? &s["query"] : nullptr;
    if (query == nullptr || !query->is_string()) {
      undo();
      return mokrel::err(fmt::format("batch statement {}: query must be text", i));
    }
    auto r = execute(query->get<std::string>(),
                     s.is_object() && s.contains("values") ? s["values"] : Json());
    if (!r) {
      undo();
      return mokrel::err(fmt::format("batch statement {}: {}", i, r.error()));
    }
    out.push_back(Json{{"rowsAffected", r->rows_affected}, {"lastInsertId", r->last_insert_id}});
  }
  if (auto st = exec_plain(db_, own ? "COMMIT" : "RELEASE mokrel_batch"); !st) {
    undo();
    return std::move(st).take_error();
  }
  return out;
}

// Checks the whole list and every recorded migration before it runs a new one, then gives each
// missing migration its own transaction. A failure leaves the earlier ones applied, and the next
// call goes on from there.
Status SqlDatabase::migrate(const std::vector<Migration>& list_in) {
  std::vector<Migration> list = list_in;
  std::sort(list.begin(), list.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });
  // After sorting, equal versions are neighbours: 3, 1, 3 becomes 1, 3, 3 and the last pair is
  // refused.
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i].version == list[i - 1].version)
      return mokrel::err(fmt::format("migration {} is listed twice", list[i].version));

  auto created =
      exec_plain(db_, fmt::format("CREATE TABLE IF NOT EXISTS {} ("
                                  "version BIGINT PRIMARY KEY, "
                                  "description TEXT NOT NULL, "
                                  "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                                  "success BOOLEAN NOT NULL, "
                                  "checksum BLOB NOT NULL, "
                                  "execution_time BIGINT NOT NULL);",
                                  kMigrationTable)
                          .c_str());
  if (!created) return mokrel::err("create the migration table: " + created.error());

  auto recorded = select(
      fmt::format("SELECT version, success, checksum FROM {} ORDER BY version", kMigrationTable),
      Json::array());
  if (!recorded) return mokrel::err("read the migration table: " + recorded.error());

  std::map<int64_t, const Migration*> by_version;
  // The map points at the elements of list, so list must not be changed from here on.
  for (const auto& m : list) by_version[m.version] = &m;
  std::map<int64_t, bool> applied;
  for (const auto& row : *recorded) {
    int64_t v = row["version"].get<int64_t>();
    if (!row["success"].is_number() || row["success"].get<int64_t>() == 0)
      return mokrel::err(
          fmt::format("migration {} is recorded as failed; the database needs repair", v));
    applied[v] = true;
  }
  for (const auto& row : *recorded) {
    int64_t v = row["version"].get<int64_t>();
    auto it = by_version.find(v);
    if (it == by_version.end())
      return mokrel::err(fmt::format(
          "migration {} was applied to this database but is unknown to this program", v));
    std::vector<uint8_t> stored;
    if (row["checksum"].is_array())
      for (const auto& b : row["checksum"]) stored.push_back(b.get<uint8_t>());
    if (stored != migration_checksum(it->second->sql))
      return mokrel::err(fmt::format("migration {} was applied with a different SQL text", v));
  }

  for (const auto& m : list) {
    // Skipping goes by the recorded versions, not by the highest one: with 1 and 3 recorded, a
    // listed 2 still runs.
    if (applied.count(m.version)) continue;
    auto fail = [&](const std::string& text) {
      (void)exec_plain(db_, "ROLLBACK;");
      return mokrel::err(
          fmt::format("migration {} ({}) failed: {}", m.version, m.description, text));
    };
    auto started = std::chrono::steady_clock::now();
    // No transaction is open if this fails, so it returns without the ROLLBACK in fail.
    if (auto st = exec_plain(db_, "BEGIN IMMEDIATE;"); !st)
      return mokrel::err(
          fmt::format("migration {} ({}) failed: {}", m.version, m.description, st.error()));
    if (auto st = exec_plain(db_, m.sql.c_str()); !st) return fail(st.error());
    auto sum = migration_checksum(m.sql);
    Json checksum = Json::binary(std::vector<uint8_t>(sum.begin(), sum.end()));
    // The record is written in the same transaction as the schema change, so both are committed or
    // rolled back together. The -1 stands until the time is known.
    auto ins = execute(
        fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                    "VALUES ($1, $2, TRUE, $3, -1)",
                    kMigrationTable),
        Json::array({m.version, m.description, checksum}));
    if (!ins) return fail(ins.error());
    if (auto st = exec_plain(db_, "COMMIT;"); !st) return fail(st.error());
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count();
    // The time includes the commit, so it can only be written afterwards. If this update fails,
    // the migration stays applied and the next call skips it.
    auto upd = execute(
        fmt::format("UPDATE {} SET execution_time = $1 WHERE version = $2", kMigrationTable),
        Json::array({static_cast<int64_t>(elapsed), m.version}));
    if (!upd)
      return mokrel::err(
          fmt::format("migration {} ({}): {}", m.version, m.description, upd.error()));
  }
  return {};
}

}  // namespace host::plugins
