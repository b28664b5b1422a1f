// The stand-in's SQLite store (WAL): users, sign-in sessions with their access tokens,
// Google sign-in attempts and pickup codes, and usage events. Tokens and codes are kept
// only as hashes; passwords only as Argon2id hashes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

struct sqlite3;

namespace account {

struct User {
  std::int64_t id = 0;
  std::string email;
  std::string handle;
  std::string role = "user";
  std::string password_hash;  // empty: signed up with Google, no password yet
  bool email_verified = false;
  bool google_linked = false;
  std::int64_t created_at = 0;  // epoch ms
};

struct Session {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string device_id;
  std::int64_t refresh_expires = 0;
};

struct AccessGrant {
  Session session;
  std::int64_t expires = 0;
};

struct Device {
  std::string device_id;
  std::string ua;
  std::int64_t last_seen = 0;
};

struct GoogleAttempt {
  std::string loopback;
  std::int64_t expires = 0;
};

// A unique constraint that refused an insert or update names its column here.
inline constexpr const char* kTakenEmail = "email_taken";
inline constexpr const char* kTakenHandle = "handle_taken";

class Store {
 public:
  // Opens (creating when needed) `file` and its tables; what it creates only the user can read.
  static mokrel::Result<std::unique_ptr<Store>> open(const std::filesystem::path& file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::optional<User> user_by_id(std::int64_t id);
  std::optional<User> user_by_email(const std::string& email);
  bool handle_in_use(const std::string& handle);
  // The new user's id; errors kTakenEmail, kTakenHandle or a database text.
  mokrel::Result<std::int64_t> insert_user(const User& user);
  mokrel::Status set_handle(std::int64_t user_id, const std::string& handle);
  mokrel::Status set_password_hash(std::int64_t user_id, const std::string& hash);
  mokrel::Status link_google(std::int64_t user_id);

  // A session with its first access token.
  mokrel::Result<std::int64_t> insert_session(std::int64_t user_id, const std::string& device_id,
                                              const std::string& ua,
                                              const std::string& refresh_hash,
                                              std::int64_t refresh_expires,
                                              const std::string& access_hash,
                                              std::int64_t access_expires, std::int64_t now);
  std::optional<AccessGrant> access_grant(const std::string& access_hash);
  std::optional<Session> session_by_refresh(const std::string& refresh_hash);
  // The live session whose earlier refresh token this was.
  std::optional<std::int64_t> session_by_retired_refresh(const std::string& refresh_hash);
  // Replaces the session's refresh token (the old one is retired) and adds an access token.
  mokrel::Status rotate(std::int64_t session_id, const std::string& old_refresh_hash,
                        const std::string& refresh_hash, std::int64_t refresh_expires,
                        const std::string& access_hash, std::int64_t access_expires);
  void touch(std::int64_t session_id, const std::string& ua, std::int64_t now);
  void revoke_session(std::int64_t session_id);
  // Every session of the user but `keep` (0 keeps none).
  void revoke_user_sessions(std::int64_t user_id, std::int64_t keep);
  // The number of sessions ended.
  int revoke_device(std::int64_t user_id, const std::string& device_id);
  std::vector<Device> devices(std::int64_t user_id, std::int64_t now);
  void expire_access_tokens(std::int64_t user_id, std::int64_t now);

  // Keeps the newest `keep` attempts: an older one still open is dropped (its page, if anyone
  // still looks at it, says the sign-in expired).
  mokrel::Status insert_google_attempt(const std::string& attempt_hash, const std::string& loopback,
                                       std::int64_t expires, std::int64_t keep);
  // Takes the attempt out of the store: each one is used once.
  std::optional<GoogleAttempt> take_google_attempt(const std::string& attempt_hash);
  mokrel::Status insert_pickup(const std::string& code_hash, std::int64_t user_id,
                               std::int64_t expires);
  // Takes the code out of the store; the user and the code's expiry.
  std::optional<std::pair<std::int64_t, std::int64_t>> take_pickup(const std::string& code_hash);

  mokrel::Status insert_events(std::optional<std::int64_t> user_id, const std::string& context_json,
                               const std::vector<std::string>& event_json, std::int64_t now);
  void record_reset_request(const std::string& email, std::int64_t now);

  // Removes what expired by `expired_by` (attempts, pickups, sessions whose refresh token ran
  // out) and reset requests and events older than `keep_since`.
  void purge(std::int64_t expired_by, std::int64_t keep_since);

  // Empties every table.
  mokrel::Status reset();

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace account
