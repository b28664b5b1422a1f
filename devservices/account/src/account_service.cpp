/*
 * Answers the account API's requests. begin() first purges old rows, then tries the test controls,
 * then a planned failure, and only then the ordinary routes. A handler may leave slow work in its
 * reply; handle() runs that to the end for callers that want one finished answer. authenticate()
 * turns a bearer token into its user, and sign_in() opens a session whose tokens reach the store
 * only as hashes. Times are milliseconds from now(), which the options can replace.
 */
#include "account_service.hpp"

#include <chrono>
#include <ctime>

#include "account_rules.hpp"

namespace account {

ApiReply error_reply(int status, std::string_view code) {
  return json_reply(status, Json{{"error", code}});
}

ApiReply json_reply(int status, const Json& body) {
  ApiReply r;
  r.status = status;
  // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
  // default would throw while the reply is being written.
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

ApiReply no_content() {
  ApiReply r;
  r.status = 204;
  r.content_type.clear();
  return r;
}

AccountService::AccountService(Store& store, ServiceOptions options)
    : store_(store), opt_(std::move(options)), relay_(random_hex) {
  for (auto rows : {auth_routes(), camera_routes(), content_routes()})
    for (auto& r : rows) routes_.add(std::move(r));
  // Without test controls this table stays empty, so begin() finds no path in it and /test/
  // requests end as ordinary unknown paths.
  if (opt_.test_controls)
    for (auto& r : test_routes()) test_routes_.add(std::move(r));
}

std::int64_t AccountService::now() const {
  if (opt_.now_ms) return opt_.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {
// Gives UTC with milliseconds: 1500 becomes 1970-01-01T00:00:01.500Z.
std::string iso_time(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}
}  // namespace

Json AccountService::user_json(const User& u) const {
  return Json{{"id", u.id},
              {"email", u.email},
              {"handle", u.handle},
              {"role", u.role},
              {"emailVerified", u.email_verified},
              {"googleLinked", u.google_linked},
              {"hasPassword", !u.password_hash.empty()},
              {"createdAt", iso_time(u.created_at)}};
}

AccountService::Auth AccountService::authenticate(const ApiRequest& req) {
  constexpr std::string_view bearer = "Bearer ";
  std::string_view h = req.authorization;
  if (h.substr(0, bearer.size()) != bearer || h.size() == bearer.size())
    return {std::nullopt, error_reply(401, "unauthorized")};
  auto grant = store_.access_grant(token_hash(h.substr(bearer.size())));
  if (!grant) return {std::nullopt, error_reply(401, "unauthorized")};
  std::int64_t t = now();
  // A token is already expired in the very millisecond of its expiry.
  if (grant->expires <= t) return {std::nullopt, error_reply(401, "token_expired")};
  auto user = store_.user_by_id(grant->session.user_id);
  if (!user) return {std::nullopt, error_reply(401, "unauthorized")};
  store_.touch(grant->session.id, req.user_agent, t);
  return {Caller{std::move(*user), grant->session}, {}};
}

ApiReply AccountService::sign_in(const User& u, const ApiRequest& req, int status) {
  std::string access = random_token(), refresh = random_token();
  std::int64_t t = now();
  // Without a device identifier each sign-in counts as a device of its own.
  std::string device =
      req.device_id.empty() ? "session-" + random_token().substr(0, 12) : req.device_id;
  auto id =
      store_.insert_session(u.id, device, req.user_agent, token_hash(refresh),
                            t + opt_.refresh_ttl_ms, token_hash(access), t + opt_.access_ttl_ms, t);
  if (!id) return error_reply(500, "server_error");
  return json_reply(
      status, Json{{"user", user_json(u)}, {"accessToken", access}, {"refreshToken", refresh}});
}

// Only drops old hits and compares; the caller records the new one. Hits must be in order of time,
// since dropping stops at the first recent one.
bool AccountService::rate_limited(std::deque<std::int64_t>& hits, std::size_t limit,
                                  std::int64_t window) {
  std::int64_t t = now();
  while (!hits.empty() && hits.front() <= t - window) hits.pop_front();
  return hits.size() >= limit;
}

ApiReply AccountService::handle(const ApiRequest& req) {
  ApiReply r = begin(req);
  if (!r.slow) return r;
  auto slow = std::move(r.slow);
  // work() has to run before finish(), which makes the reply.
  slow->work();
  return slow->finish();
}

bool AccountService::anonymous_write_refused(std::deque<std::int64_t>& hits) {
  constexpr std::size_t kLimit = 120;
  constexpr std::int64_t kWindowMs = 60 * 1000;
  if (rate_limited(hits, kLimit, kWindowMs)) return true;
  // Refused calls are not recorded, so repeated tries do not prolong the refusal.
  hits.push_back(now());
  return false;
}

void AccountService::purge_expired() {
  constexpr std::int64_t kEvery = 60 * 1000, kKeepRequests = 30LL * 24 * 60 * 60 * 1000;
  // What expired is kept a day, so that using it still says "expired" rather than "unknown".
  constexpr std::int64_t kExpiredKept = 24LL * 60 * 60 * 1000;
  std::int64_t t = now();
  // Runs at most once a minute. The last condition lets it run when the clock was set back, which
  // would otherwise put it off until the old time is reached again.
  if (last_purge_ != 0 && t - last_purge_ < kEvery && t >= last_purge_) return;
  last_purge_ = t;
  store_.purge(t - kExpiredKept, t - kKeepRequests);
}

ApiReply AccountService::begin(const ApiRequest& req) {
  purge_expired();
  // Test controls come before the planned failure, so a control call cannot use it up.
  if (test_routes_.find(req.method, req.path).path_known) return route(test_routes_, req);
  if (fail_next_ && req.path.rfind(fail_next_->path_prefix, 0) == 0) {
    FailNext f = std::move(*fail_next_);
    // Cleared before returning, so one request fails and the next is served normally.
    fail_next_.reset();
    return error_reply(f.status, f.error);
  }
  return route(routes_, req);
}

ApiReply AccountService::route(const serverkit::RouteTable<ApiHandler>& table,
                               const ApiRequest& req) {
  auto found = table.find(req.method, req.path);
  if (found.handler) return (*found.handler)(req);
  // The path exists but not with this method, hence 405 and not 404.
  if (found.path_known) return error_reply(405, "method_not_allowed");
  return error_reply(404, "not_found");
}

}  // namespace account
