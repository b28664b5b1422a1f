/*
 * Keeps accounts, sessions, one-time sign-in codes and events in one SQLite file behind a single
 * connection. Each method builds a short-lived Stmt, which carries any prepare or bind error
 * through to step() or run(), and copies the columns out before the statement is finalized. Writes
 * that belong together run between BEGIN IMMEDIATE and COMMIT. Tokens and codes are looked up by
 * the hash the caller passes in, and lookups return expiry times without judging them, so callers
 * compare them with the clock.
 */
#include "store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <variant>

namespace account {

namespace {

// Runs at every open, so each statement must tolerate what already exists; changing a column here
// does not alter an existing table. Deleting a session also removes its access tokens and retired
// refresh hashes, and deleting a user removes sessions and pickups, through the cascades. Handles
// compare without regard to ASCII case, but emails compare exactly, so callers must normalise them
// first.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  handle TEXT NOT NULL UNIQUE COLLATE NOCASE,
  role TEXT NOT NULL DEFAULT 'user',
  password_hash TEXT NOT NULL DEFAULT '',
  email_verified INTEGER NOT NULL DEFAULT 0,
  google_linked INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  ua TEXT NOT NULL DEFAULT '',
  refresh_hash TEXT NOT NULL UNIQUE,
  refresh_expires INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS retired_refresh (
  token_hash TEXT PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS google_attempts (
  attempt_hash TEXT PRIMARY KEY,
  loopback TEXT NOT NULL,
  expires INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS pickups (
  code_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY,
  user_id INTEGER,
  context TEXT NOT NULL,
  event TEXT NOT NULL,
  received_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS reset_requests (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  requested_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE INDEX IF NOT EXISTS access_session ON access_tokens(session_id);
)sql";

using Value = std::variant<std::int64_t, std::string, std::nullptr_t>;

// One prepared statement, bound in order, finalized at scope end.
class Stmt {
 public:
  // Parameters are numbered from 1, and the first failure stops the binding and stays in rc_.
  // SQLITE_TRANSIENT makes SQLite copy each text, which is needed because the argument list is
  // gone by the time step() runs.
  Stmt(sqlite3* db, const char* sql, std::initializer_list<Value> args) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
    int i = 1;
    for (const auto& a : args) {
      if (rc_ != SQLITE_OK) break;
      if (auto n = std::get_if<std::int64_t>(&a))
        rc_ = sqlite3_bind_int64(st_, i, *n);
      else if (auto s = std::get_if<std::string>(&a))
        rc_ = sqlite3_bind_text(st_, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else
        rc_ = sqlite3_bind_null(st_, i);
      ++i;
    }
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no special case.
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // True while a row is ready.
  bool step() {
    // After SQLITE_DONE this must not step again: SQLite would restart the statement and, for an
    // INSERT, repeat it.
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return false;
    rc_ = sqlite3_step(st_);
    return rc_ == SQLITE_ROW;
  }
  // Runs a statement without rows.
  mokrel::Status run() {
    // The result of step() is ignored because rc_ tells more: only SQLITE_DONE is success, so a
    // statement that yields a row would be reported as an error. A failed prepare or bind also
    // ends up here.
    step();
    if (rc_ == SQLITE_DONE) return {};
    // SQLite's message names the column, as in "UNIQUE constraint failed: users.email", which is
    // how the two user conflicts are told apart. Other unique conflicts, such as a repeated
    // refresh hash, get the general database error.
    if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE) {
      std::string_view msg = sqlite3_errmsg(db_);
      if (msg.find("users.email") != std::string_view::npos) return mokrel::err(kTakenEmail);
      if (msg.find("users.handle") != std::string_view::npos) return mokrel::err(kTakenHandle);
    }
    return mokrel::err(std::string("database: ") + sqlite3_errmsg(db_));
  }
  std::int64_t i64(int col) { return sqlite3_column_int64(st_, col); }
  std::string text(int col) {
    // The text is fetched before its byte count so that the count refers to the UTF-8 form. A NULL
    // column becomes an empty string.
    auto p = sqlite3_column_text(st_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

// read_user picks these columns by position, so the order here and the indexes there must change
// together.
constexpr const char* kUserColumns =
    "id, email, handle, role, password_hash, email_verified, google_linked, created_at";

// No row and a database error both come back as nullopt.
std::optional<User> read_user(Stmt& s) {
  if (!s.step()) return std::nullopt;
  User u;
  u.id = s.i64(0);
  u.email = s.text(1);
  u.handle = s.text(2);
  u.role = s.text(3);
  u.password_hash = s.text(4);
  u.email_verified = s.i64(5) != 0;
  u.google_linked = s.i64(6) != 0;
  u.created_at = s.i64(7);
  return u;
}

mokrel::Status exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return {};
  std::string text = msg ? msg : "unknown error";
  // SQLite allocated the message, so it is freed here once copied.
  sqlite3_free(msg);
  return mokrel::err("database: " + text);
}

}  // namespace

mokrel::Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // The store holds password hashes and addresses: the file and its journal (which SQLite
  // creates with the file's own mode) are the user's alone, whatever the folder allows.
  struct OwnerOnly {
    // The mask belongs to the whole process, so the guard restores it on every return. It stays in
    // force through the statements below, which can create the journal files. A new file that
    // would be 0644 becomes 0600; an existing one keeps its mode.
    mode_t old = ::umask(077);
    ~OwnerOnly() { ::umask(old); }
  } owner_only;
  // FULLMUTEX serialises single calls on the connection, not sequences of them, so threads sharing
  // a Store must not interleave their transactions.
  int rc =
      sqlite3_open_v2(file.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails; it holds the message and
    // must still be closed.
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return mokrel::err("open " + file.string() + ": " + msg);
  }
  // From here on the Store owns the connection, so a failing statement below closes it on return.
  std::unique_ptr<Store> store(new Store(db));
  // Waits up to five seconds for another connection's lock instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  // SQLite keeps the foreign_keys setting per connection, so it must be set at every open; without
  // it the cascades the revoke methods rely on may not run.
  for (const char* sql :
       {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL", kSchema})
    if (auto st = exec(db, sql); !st) return std::move(st).take_error();
  return store;
}

Store::~Store() { sqlite3_close(db_); }

std::optional<User> Store::user_by_id(std::int64_t id) {
  Stmt s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?").c_str(), {id});
  return read_user(s);
}

std::optional<User> Store::user_by_email(const std::string& email) {
  Stmt s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE email = ?").c_str(),
         {email});
  return read_user(s);
}

// Because of the column's collation "Bob" finds "bob". A database error also reads as free, but
// the UNIQUE constraint still decides at insert_user.
bool Store::handle_in_use(const std::string& handle) {
  Stmt s(db_, "SELECT 1 FROM users WHERE handle = ?", {handle});
  return s.step();
}

// The id in u is ignored; SQLite assigns one and it is returned. A taken email or handle comes
// back as kTakenEmail or kTakenHandle.
mokrel::Result<std::int64_t> Store::insert_user(const User& u) {
  Stmt s(db_,
         "INSERT INTO users (email, handle, role, password_hash, email_verified, google_linked, "
         "created_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?)",
         {u.email, u.handle, u.role, u.password_hash, std::int64_t{u.email_verified},
          std::int64_t{u.google_linked}, u.created_at});
  if (auto st = s.run(); !st) return std::move(st).take_error();
  return sqlite3_last_insert_rowid(db_);
}

mokrel::Status Store::set_handle(std::int64_t user_id, const std::string& handle) {
  return Stmt(db_, "UPDATE users SET handle = ? WHERE id = ?", {handle, user_id}).run();
}

// An empty hash removes the password, since password_matches accepts nothing against it.
mokrel::Status Store::set_password_hash(std::int64_t user_id, const std::string& hash) {
  return Stmt(db_, "UPDATE users SET password_hash = ? WHERE id = ?", {hash, user_id}).run();
}

mokrel::Status Store::link_google(std::int64_t user_id) {
  return Stmt(db_, "UPDATE users SET google_linked = 1, email_verified = 1 WHERE id = ?", {user_id})
      .run();
}

// The session and its first access token are stored together or not at all. BEGIN IMMEDIATE takes
// the write lock up front, so any waiting happens before the first insert.
mokrel::Result<std::int64_t> Store::insert_session(
    std::int64_t user_id, const std::string& device_id, const std::string& ua,
    const std::string& refresh_hash, std::int64_t refresh_expires, const std::string& access_hash,
    std::int64_t access_expires, std::int64_t now) {
  if (auto st = exec(db_, "BEGIN IMMEDIATE"); !st) return std::move(st).take_error();
  Stmt s(db_,
         "INSERT INTO sessions (user_id, device_id, ua, refresh_hash, refresh_expires, created_at, "
         "last_seen) "
         "VALUES (?, ?, ?, ?, ?, ?, ?)",
         {user_id, device_id, ua, refresh_hash, refresh_expires, now, now});
  auto st = s.run();
  // Read before the next insert, because access_tokens has row ids too and would replace this
  // value.
  std::int64_t id = sqlite3_last_insert_rowid(db_);
  if (st)
    st = Stmt(db_, "INSERT INTO access_tokens (token_hash, session_id, expires) VALUES (?, ?, ?)",
              {access_hash, id, access_expires})
             .run();
  if (!st) {
    (void)exec(db_, "ROLLBACK");
    return std::move(st).take_error();
  }
  if (auto c = exec(db_, "COMMIT"); !c) return std::move(c).take_error();
  return id;
}

// Joins the token to its session and returns both expiries, the session's refresh expiry and the
// token's own. An expired token is still found.
std::optional<AccessGrant> Store::access_grant(const std::string& access_hash) {
  Stmt s(db_,
         "SELECT s.id, s.user_id, s.device_id, s.refresh_expires, a.expires FROM access_tokens a "
         "JOIN sessions s ON s.id = a.session_id WHERE a.token_hash = ?",
         {access_hash});
  if (!s.step()) return std::nullopt;
  return AccessGrant{Session{s.i64(0), s.i64(1), s.text(2), s.i64(3)}, s.i64(4)};
}

std::optional<Session> Store::session_by_refresh(const std::string& refresh_hash) {
  Stmt s(db_, "SELECT id, user_id, device_id, refresh_expires FROM sessions WHERE refresh_hash = ?",
         {refresh_hash});
  if (!s.step()) return std::nullopt;
  return Session{s.i64(0), s.i64(1), s.text(2), s.i64(3)};
}

// Rows here come from rotate(), so a match means the token was once valid for this session and has
// since been replaced. They vanish with the session.
std::optional<std::int64_t> Store::session_by_retired_refresh(const std::string& refresh_hash) {
  Stmt s(db_, "SELECT session_id FROM retired_refresh WHERE token_hash = ?", {refresh_hash});
  if (!s.step()) return std::nullopt;
  return s.i64(0);
}

// Going from refresh hash A to B leaves B on the session and A in retired_refresh, with the new
// access token added in the same transaction. Access tokens issued earlier stay until they expire
// or the session goes. If the session no longer exists, the UPDATE changes no row yet succeeds;
// the foreign key then rejects the next insert and everything is rolled back.
mokrel::Status Store::rotate(std::int64_t session_id, const std::string& old_refresh_hash,
                             const std::string& refresh_hash, std::int64_t refresh_expires,
                             const std::string& access_hash, std::int64_t access_expires) {
  if (auto st = exec(db_, "BEGIN IMMEDIATE"); !st) return st;
  auto st = Stmt(db_, "UPDATE sessions SET refresh_hash = ?, refresh_expires = ? WHERE id = ?",
                 {refresh_hash, refresh_expires, session_id})
                .run();
  if (st)
    st = Stmt(db_, "INSERT OR REPLACE INTO retired_refresh (token_hash, session_id) VALUES (?, ?)",
              {old_refresh_hash, session_id})
             .run();
  if (st)
    st = Stmt(db_, "INSERT INTO access_tokens (token_hash, session_id, expires) VALUES (?, ?, ?)",
              {access_hash, session_id, access_expires})
             .run();
  if (!st) {
    (void)exec(db_, "ROLLBACK");
    return st;
  }
  return exec(db_, "COMMIT");
}

// Best effort: a failed update is ignored. The two values feed the list made by devices().
void Store::touch(std::int64_t session_id, const std::string& ua, std::int64_t now) {
  (void)Stmt(db_, "UPDATE sessions SET last_seen = ?, ua = ? WHERE id = ?", {now, ua, session_id})
      .run();
}

void Store::revoke_session(std::int64_t session_id) {
  (void)Stmt(db_, "DELETE FROM sessions WHERE id = ?", {session_id}).run();
}

// Passing 0 as keep spares no session, because SQLite hands out ids from 1.
void Store::revoke_user_sessions(std::int64_t user_id, std::int64_t keep) {
  (void)Stmt(db_, "DELETE FROM sessions WHERE user_id = ? AND id != ?", {user_id, keep}).run();
}

int Store::revoke_device(std::int64_t user_id, const std::string& device_id) {
  (void)Stmt(db_, "DELETE FROM sessions WHERE user_id = ? AND device_id = ?", {user_id, device_id})
      .run();
  // Counts the sessions deleted directly; rows removed by a cascade are not included.
  return sqlite3_changes(db_);
}

std::vector<Device> Store::devices(std::int64_t user_id, std::int64_t now) {
  // A device counts while one of its sessions can still be refreshed; its browser
  // identification is the one of its latest request.
  Stmt s(db_,
         "SELECT device_id, ua, last_seen FROM sessions s WHERE user_id = ? AND refresh_expires > "
         "? AND "
         "last_seen = (SELECT MAX(last_seen) FROM sessions t WHERE t.user_id = s.user_id AND "
         "t.device_id = s.device_id AND t.refresh_expires > ?) GROUP BY device_id ORDER BY "
         "last_seen DESC",
         {user_id, now, now});
  std::vector<Device> out;
  while (s.step()) out.push_back(Device{s.text(0), s.text(1), s.i64(2)});
  return out;
}

// Only tokens still running are pulled back to now; those already expired keep their time. The
// sessions stay, so their refresh tokens are unaffected.
void Store::expire_access_tokens(std::int64_t user_id, std::int64_t now) {
  (void)Stmt(db_,
             "UPDATE access_tokens SET expires = ? WHERE expires > ? AND session_id IN "
             "(SELECT id FROM sessions WHERE user_id = ?)",
             {now, now, user_id})
      .run();
}

mokrel::Status Store::insert_google_attempt(const std::string& attempt_hash,
                                            const std::string& loopback, std::int64_t expires,
                                            std::int64_t keep) {
  if (auto st =
          Stmt(db_,
               "INSERT INTO google_attempts (attempt_hash, loopback, expires) VALUES (?, ?, ?)",
               {attempt_hash, loopback, expires})
              .run();
      !st)
    return st;
  // Row ids grow with each insert, so the highest are the newest. With keep at 64, a 65th attempt
  // pushes out the oldest, and the row just added is among those kept.
  return Stmt(db_,
              "DELETE FROM google_attempts WHERE rowid NOT IN "
              "(SELECT rowid FROM google_attempts ORDER BY rowid DESC LIMIT ?)",
              {keep})
      .run();
}

std::optional<GoogleAttempt> Store::take_google_attempt(const std::string& attempt_hash) {
  // Finding and deleting in one statement makes an attempt usable once, even if two requests race
  // for it. SQLite finishes the delete before it returns the row, so one step is enough. An
  // expired attempt is taken as well, and the caller must check its time.
  Stmt s(db_, "DELETE FROM google_attempts WHERE attempt_hash = ? RETURNING loopback, expires",
         {attempt_hash});
  if (!s.step()) return std::nullopt;
  return GoogleAttempt{s.text(0), s.i64(1)};
}

mokrel::Status Store::insert_pickup(const std::string& code_hash, std::int64_t user_id,
                                    std::int64_t expires) {
  return Stmt(db_, "INSERT INTO pickups (code_hash, user_id, expires) VALUES (?, ?, ?)",
              {code_hash, user_id, expires})
      .run();
}

// Works once per code, like take_google_attempt. The pair holds the user id first and the expiry
// second.
std::optional<std::pair<std::int64_t, std::int64_t>> Store::take_pickup(
    const std::string& code_hash) {
  Stmt s(db_, "DELETE FROM pickups WHERE code_hash = ? RETURNING user_id, expires", {code_hash});
  if (!s.step()) return std::nullopt;
  return std::pair{s.i64(0), s.i64(1)};
}

// Either the whole batch is stored or none of it. Without a user the column is NULL, and as it has
// no foreign key, events outlive the user they name.
mokrel::Status Store::insert_events(std::optional<std::int64_t> user_id,
                                    const std::string& context_json,
                                    const std::vector<std::string>& event_json, std::int64_t now) {
  if (auto st = exec(db_, "BEGIN IMMEDIATE"); !st) return st;
  for (const auto& e : event_json) {
    Value uid = user_id ? Value(*user_id) : Value(nullptr);
    auto st =
        Stmt(db_, "INSERT INTO events (user_id, context, event, received_at) VALUES (?, ?, ?, ?)",
             {uid, context_json, e, now})
            .run();
    if (!st) {
      (void)exec(db_, "ROLLBACK");
      return st;
    }
  }
  return exec(db_, "COMMIT");
}

void Store::record_reset_request(const std::string& email, std::int64_t now) {
  (void)Stmt(db_, "INSERT INTO reset_requests (email, requested_at) VALUES (?, ?)", {email, now})
      .run();
}

// The two limits differ at the edge: a row expiring exactly at expired_by goes, one received
// exactly at keep_since stays. Deleted sessions take their tokens with them. Errors are ignored,
// so rows left behind wait for a later call.
void Store::purge(std::int64_t expired_by, std::int64_t keep_since) {
  (void)exec(db_, "BEGIN IMMEDIATE");
  for (const char* sql :
       {"DELETE FROM google_attempts WHERE expires <= ?", "DELETE FROM pickups WHERE expires <= ?",
        "DELETE FROM sessions WHERE refresh_expires <= ?"})
    (void)Stmt(db_, sql, {expired_by}).run();
  for (const char* sql : {"DELETE FROM reset_requests WHERE requested_at < ?",
                          "DELETE FROM events WHERE received_at < ?"})
    (void)Stmt(db_, sql, {keep_since}).run();
  (void)exec(db_, "COMMIT");
}

// Tables that refer to others are emptied first, which leaves the cascades nothing to do. The
// tables themselves remain, and new ids start from 1 again.
mokrel::Status Store::reset() {
  return exec(db_,
              "BEGIN IMMEDIATE; DELETE FROM access_tokens; DELETE FROM retired_refresh; DELETE "
              "FROM pickups; "
              "DELETE FROM google_attempts; DELETE FROM sessions; DELETE FROM events; DELETE FROM "
              "reset_requests; "
              "DELETE FROM users; COMMIT;");
}

}  // namespace account
