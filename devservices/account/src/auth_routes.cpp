// /auth/...: sign-up, sign-in, token refresh and sign-out, the account's own changes, devices.
#include <memory>
#include <string>

#include "account_rules.hpp"
#include "account_service.hpp"
#include "say.hpp"
#include "serverkit/replies.hpp"
#include "serverkit/network_json.hpp"

namespace account {

namespace {

// Windows are in milliseconds: 15 * 60 * 1000 is 900,000. Failures are listed per normalised
// e-mail in login_failures_, so those for one address do not count against another.
constexpr std::size_t kLoginFailureLimit = 10;  // per e-mail and window
constexpr std::int64_t kLoginWindowMs = 15 * 60 * 1000;
// Sign-ups share the one list signups_, so this limit covers the service as a whole and not a
// single caller.
constexpr std::size_t kSignupLimit = 50;  // per window
constexpr std::int64_t kSignupWindowMs = 60 * 60 * 1000;

// The body as an object; anything else is refused as invalid_payload.
std::optional<Json> object_body(const std::string& body) {
  // An empty body counts as {}, which lets GET routes and bodyless POSTs go through with_body. A
  // body of [] parses but is no object, so it is refused like broken JSON.
  if (body.empty()) return Json::object();
  auto j = serverkit::parse_network_json(body);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// A reply made once `work` has run (off the server's thread).
ApiReply later(std::function<void()> work, std::function<ApiReply()> finish) {
  // The handler returns before `work` has run, so both functions must own what they use: the
  // callers capture copies of request data, never references. std::function needs copyable
  // captures, so a result travels from `work` to `finish` in a shared_ptr. The callers touch
  // store_ and the rate-limit lists only before `later` or in `finish`, not in `work`; keep it
  // that way.
  ApiReply r;
  r.slow = std::make_shared<SlowStep>(SlowStep{std::move(work), std::move(finish)});
  return r;
}

// A member that must be a text; nullopt when it is absent or of another kind.
std::optional<std::string> text_member(const Json& body, const char* key) {
  // The text is copied out, so it outlives the parsed body. An empty text is returned as such; a
  // caller that refuses it has to test for that.
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Wraps a handler so that it gets its body already parsed. A body that is no object is answered
// here and the handler does not run; which members it needs is left to the handler.
ApiRoute AccountService::with_body(const char* path, bool prefix, const char* methods,
                                   std::function<ApiReply(const ApiRequest&, const Json&)> body) {
  return {path, prefix, methods, [body = std::move(body)](const ApiRequest& req) {
            auto j = object_body(req.body);
            if (!j) return error_reply(400, "invalid_payload");
            return body(req, *j);
          }};
}

// Puts the caller check inside with_body, so a malformed body gets its 400 before the caller is
// looked at. The Caller and the Json last only as long as the call, so a handler that answers
// through `later` must copy what it needs from them.
ApiRoute AccountService::signed_in(
    const char* path, bool prefix, const char* methods,
    std::function<ApiReply(const Caller&, const ApiRequest&, const Json&)> body) {
  return with_body(path, prefix, methods,
                   [this, body = std::move(body)](const ApiRequest& req, const Json& j) {
                     auto auth = authenticate(req);
                     if (!auth.caller) return auth.refusal;
                     return body(*auth.caller, req, j);
                   });
}

// The handlers hold `this`, so the service must outlive the returned table.
std::vector<ApiRoute> AccountService::auth_routes() {
  // The view covers a whole literal, so kDevices.data() below is null-terminated and can serve as
  // a C string; a view cut from a longer text could not.
  constexpr std::string_view kDevices = "/auth/devices/";
  return {
      {"/auth/google/start", false, "GET",
       [this](const ApiRequest& req) { return google_start(req); }},
      {"/auth/google/continue", false, "POST",
       [this](const ApiRequest& req) { return google_continue(req); }},
      {"/auth/google/cancel", false, "POST",
       [this](const ApiRequest& req) { return google_cancel(req); }},
      // Calls without a bearer token.
      with_body("/auth/register", false, "POST",
                [this](const ApiRequest& req, const Json& b) { return register_account(req, b); }),
      with_body("/auth/login", false, "POST",
                [this](const ApiRequest& req, const Json& b) { return login(req, b); }),
      with_body("/auth/refresh", false, "POST",
                [this](const ApiRequest& req, const Json& b) { return refresh(req, b); }),
      with_body("/auth/logout", false, "POST",
                [this](const ApiRequest&, const Json& b) { return logout(b); }),
      with_body("/auth/password/reset/request", false, "POST",
                [this](const ApiRequest&, const Json& b) { return request_reset(b); }),
      with_body("/auth/google/exchange", false, "POST",
                [this](const ApiRequest& req, const Json& b) { return google_exchange(req, b); }),
      // The signed-in caller's own.
      signed_in("/auth/me", false, "GET",
                [this](const Caller& c, const ApiRequest&, const Json&) {
                  return json_reply(200, Json{{"user", user_json(c.user)}});
                }),
      signed_in(
          "/auth/devices", false, "GET",
          [this](const Caller& c, const ApiRequest& req, const Json&) { return devices(c, req); }),
      {std::string(kDevices), false, "",
       [](const ApiRequest&) { return error_reply(404, "not_found"); }},  // no device named
      signed_in(
          kDevices.data(), true, "DELETE",
          [this, kDevices](const Caller& c, const ApiRequest& req, const Json&) {
            // The prefix is 14 characters long, so "/auth/devices/a%20b" gives the id "a b".
            // Decoding follows the cut, so an encoded slash stays part of the id.
            return sign_out_device(
                c, serverkit::percent_decode(std::string_view(req.path).substr(kDevices.size())));
          }),
      signed_in("/auth/logout-all", false, "POST",
                [this](const Caller& c, const ApiRequest&, const Json&) {
                  // The second argument names a session to keep, as change_password does with the
                  // caller's own; 0 names none, so the caller is signed out here too.
                  store_.revoke_user_sessions(c.user.id, 0);
                  return no_content();
                }),
      signed_in("/auth/handle/change", false, "POST",
                [this](const Caller& c, const ApiRequest&, const Json& b) {
                  return change_handle(c, b);
                }),
      signed_in("/auth/password/change", false, "POST",
                [this](const Caller& c, const ApiRequest&, const Json& b) {
                  return change_password(c, b);
                }),
      // The stand-in sends no mail; an address is verified by a Google sign-in.
      signed_in("/auth/verify/send", false, "POST",
                [](const Caller& c, const ApiRequest&, const Json&) {
                  if (c.user.email_verified) return error_reply(400, "already_verified");
                  return no_content();
                }),
  };
}

// The form of the request is checked first, so a malformed one neither uses up the sign-up limit
// nor reaches the store. The password is then hashed through `later`, and the account is inserted
// only after that.
ApiReply AccountService::register_account(const ApiRequest& req, const Json& body) {
  auto email = text_member(body, "email"), password = text_member(body, "password"),
       handle = text_member(body, "handle");
  if (!email || !password || !handle || email->empty() || password->empty() || handle->empty())
    return error_reply(400, "invalid_payload");
  // From here on the normalised e-mail and the trimmed handle are used for checks, lookups and
  // storage. The password is left as typed, so spaces around it count.
  std::string e = normalise_email(*email), h = trim(*handle);
  if (!valid_email(e)) return error_reply(400, "invalid_email");
  if (!valid_handle(h)) return error_reply(400, "invalid_handle");
  // size() counts bytes, so a letter that takes two bytes in UTF-8 counts twice.
  if (password->size() < kMinPassword) return error_reply(400, "password_too_short");
  if (password->size() > kMaxPassword) return error_reply(400, "password_too_long");
  if (rate_limited(signups_, kSignupLimit, kSignupWindowMs))
    return error_reply(429, "register_rate_limit");
  if (store_.user_by_email(e)) return error_reply(409, "email_taken");
  if (store_.handle_in_use(h)) return error_reply(409, "handle_taken");
  // Counted before the hash starts, so sign-ups still being hashed already weigh on the limit. One
  // that fails at the insert stays counted.
  signups_.push_back(now());
  // Starts as an error, so `finish` answers 500 unless `work` has stored a hash.
  auto hash = std::make_shared<mokrel::Result<std::string>>(mokrel::err("not hashed"));
  return later(
      [hash, pw = *password, cost = opt_.password_cost] { *hash = hash_password(pw, cost); },
      [this, hash, req, e, h]() -> ApiReply {
        if (!*hash) return error_reply(500, "server_error");
        User u;
        u.email = e;
        u.handle = h;
        u.password_hash = **hash;
        u.created_at = now();
        // Both names were free before the hash, but another sign-up may have taken one meanwhile,
        // so the insert has the last word. Its error text for a taken name doubles as the reply's
        // error code.
        auto id = store_.insert_user(u);
        if (!id) {
          if (id.error() == kTakenEmail || id.error() == kTakenHandle)
            return error_reply(409, id.error());
          return error_reply(500, "server_error");
        }
        u.id = *id;
        say("signed up @" + u.handle);
        return sign_in(u, req, 201);
      });
}

// The first half picks the hash to compare with; the second, after the comparison, records a
// failure or signs the user in. An unknown address, an account without a password and a wrong
// password end in the same 401.
ApiReply AccountService::login(const ApiRequest& req, const Json& body) {
  auto email = text_member(body, "email"), password = text_member(body, "password");
  if (!email || !password || email->empty() || password->empty())
    return error_reply(400, "invalid_payload");
  std::string e = normalise_email(*email);
  // operator[] makes an empty list for an address not seen before, with or without an account, so
  // unknown addresses are limited like known ones.
  auto& failures = login_failures_[e];
  if (rate_limited(failures, kLoginFailureLimit, kLoginWindowMs))
    return error_reply(429, "login_rate_limit");
  auto user = store_.user_by_email(e);
  // An unknown address, and an account without a password, cost the same hash as a wrong
  // password.
  static const std::string kDummy = hash_password("dummy password", opt_.password_cost).value();
  // Must be checked along with `matched`: without a stored password the comparison runs against
  // kDummy, which the text "dummy password" would match. It also guarantees that `user` holds a
  // value when *user is read below.
  bool has_password = user && !user->password_hash.empty();
  auto matched = std::make_shared<bool>(false);
  return later([matched, stored = has_password ? user->password_hash : kDummy,
                pw = *password] { *matched = password_matches(stored, pw); },
               [this, matched, has_password, user, e, req]() -> ApiReply {
                 // Looked up again by address, since the reference in the first half is not
                 // carried over. A success empties the list, so earlier slips no longer count.
                 auto& failures = login_failures_[e];
                 if (!*matched || !has_password) {
                   failures.push_back(now());
                   return error_reply(401, "invalid_credentials");
                 }
                 failures.clear();
                 return sign_in(*user, req, 200);
               });
}

// Exchanges a refresh token for a new pair. The store is given only hashes; the plain tokens
// appear in the reply alone and cannot be read back later.
ApiReply AccountService::refresh(const ApiRequest& req, const Json& body) {
  auto token = text_member(body, "refreshToken");
  if (!token || token->empty()) return error_reply(400, "invalid_payload");
  std::string hash = token_hash(*token);
  auto session = store_.session_by_refresh(hash);
  if (!session) {
    // A refresh token that was already exchanged is being replayed: the session it
    // belonged to can no longer be trusted.
    if (auto stolen = store_.session_by_retired_refresh(hash)) store_.revoke_session(*stolen);
    return error_reply(401, "invalid_refresh_token");
  }
  std::int64_t t = now();
  // The token is good only before its expiry: with refresh_expires at 5000, t = 4999 passes and t
  // = 5000 does not.
  if (session->refresh_expires <= t) {
    store_.revoke_session(session->id);
    return error_reply(401, "refresh_token_expired");
  }
  // Both tokens are replaced, and the refresh expiry is counted anew from t, so a session in
  // regular use keeps being extended.
  std::string access = random_token(), next = random_token();
  if (!store_.rotate(session->id, hash, token_hash(next), t + opt_.refresh_ttl_ms,
                     token_hash(access), t + opt_.access_ttl_ms))
    return error_reply(500, "server_error");
  store_.touch(session->id, req.user_agent, t);
  return json_reply(200, Json{{"accessToken", access}, {"refreshToken", next}});
}

// The refresh token itself names the session, so this works even when the access token has
// expired. An unknown token gets the same reply as a known one.
ApiReply AccountService::logout(const Json& body) {
  auto token = text_member(body, "refreshToken");
  if (!token || token->empty()) return error_reply(400, "invalid_payload");
  if (auto session = store_.session_by_refresh(token_hash(*token)))
    store_.revoke_session(session->id);
  return no_content();
}

ApiReply AccountService::request_reset(const Json& body) {
  auto email = text_member(body, "email");
  if (!email) return error_reply(400, "invalid_payload");
  std::string e = normalise_email(*email);
  if (!valid_email(e)) return error_reply(400, "invalid_email");
  // The answer is the same whether or not the address has an account. The stand-in sends
  // no mail; the request is only recorded.
  if (anonymous_write_refused(reset_requests_)) return error_reply(429, "rate_limited");
  store_.record_reset_request(e, now());
  return json_reply(202, Json{{"ok", true}});
}

ApiReply AccountService::change_handle(const Caller& c, const Json& body) {
  auto handle = text_member(body, "handle");
  if (!handle) return error_reply(400, "invalid_payload");
  std::string h = trim(*handle);
  if (!valid_handle(h)) return error_reply(400, "invalid_handle");
  // A copy that takes on the new handle, so the reply can show it without reading the user back
  // from the store.
  User u = c.user;
  // Sending the present handle again skips the store and still answers 200. A change from "Anna"
  // to "anna" skips only the in-use check. The sizes are compared first because std::equal reads
  // as many characters of u.handle as h has.
  if (h != u.handle) {
    // Another account's handle, in any case, is taken; a new case of one's own is not.
    bool same_ignoring_case = h.size() == u.handle.size() &&
                              std::equal(h.begin(), h.end(), u.handle.begin(), [](char a, char b) {
                                return std::tolower(static_cast<unsigned char>(a)) ==
                                       std::tolower(static_cast<unsigned char>(b));
                              });
    if (!same_ignoring_case && store_.handle_in_use(h)) return error_reply(409, "handle_taken");
    // The store can still report the handle as taken, which gives the same 409 as the check above;
    // other errors become 500.
    auto st = store_.set_handle(u.id, h);
    if (!st)
      return error_reply(st.error() == kTakenHandle ? 409 : 500,
                         st.error() == kTakenHandle ? "handle_taken" : "server_error");
    u.handle = h;
  }
  return json_reply(200, Json{{"user", user_json(u)}});
}

ApiReply AccountService::change_password(const Caller& c, const Json& body) {
  auto next = text_member(body, "newPassword");
  if (!next) return error_reply(400, "invalid_payload");
  // contains() has to come first, as operator[] on a const Json requires the key to exist. An
  // absent member passes here and is dealt with below.
  if (body.contains("currentPassword") && !body["currentPassword"].is_string())
    return error_reply(400, "invalid_payload");
  // Stays empty for an account without a password, which can so set its first one without proving
  // an old one.
  std::optional<std::string> current;
  if (!c.user.password_hash.empty()) {
    current = text_member(body, "currentPassword");
    if (!current || current->empty()) return error_reply(400, "current_password_required");
  }
  // Worked out beforehand so that `work` spends no hash on a password that will be refused. The
  // length error itself waits until the current password has proved right.
  bool fits = next->size() >= kMinPassword && next->size() <= kMaxPassword;
  struct Outcome {
    // True from the start, for accounts that have no current password to check.
    bool current_ok = true;
    mokrel::Result<std::string> hash = mokrel::err("not hashed");
  };
  auto out = std::make_shared<Outcome>();
  return later(
      [out, stored = c.user.password_hash, current, pw = *next, fits, cost = opt_.password_cost] {
        if (current) out->current_ok = password_matches(stored, *current);
        if (out->current_ok && fits) out->hash = hash_password(pw, cost);
      },
      [this, out, size = next->size(), user_id = c.user.id,
       session_id = c.session.id]() -> ApiReply {
        if (!out->current_ok) return error_reply(403, "invalid_current_password");
        if (size < kMinPassword) return error_reply(400, "password_too_short");
        if (size > kMaxPassword) return error_reply(400, "password_too_long");
        // A failure returns before the sessions are revoked, so they end only once the new hash is
        // stored.
        if (!out->hash || !store_.set_password_hash(user_id, *out->hash))
          return error_reply(500, "server_error");
        // Other devices sign in again with the new password.
        store_.revoke_user_sessions(user_id, session_id);
        return no_content();
      });
}

ApiReply AccountService::devices(const Caller& c, const ApiRequest& req) {
  // `current` is decided by device id, not by session id.
  Json list = Json::array();
  for (const auto& d : store_.devices(c.user.id, now()))
    list.push_back(Json{{"deviceId", d.device_id},
                        {"ua", d.ua},
                        {"lastSeen", d.last_seen},
                        {"current", d.device_id == c.session.device_id}});
  return json_reply(200, list);
}

ApiReply AccountService::sign_out_device(const Caller& c, const std::string& device_id) {
  // The caller's id goes along with the device id, which ties the request to the caller's own
  // account.
  if (store_.revoke_device(c.user.id, device_id) == 0) return error_reply(404, "device_not_found");
  return no_content();
}

}  // namespace account
