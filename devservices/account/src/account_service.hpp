// The account service's routes, free of any transport: a request in, a reply out. The
// server (account_server) feeds it what it read from the socket.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_relay.hpp"
#include "credentials.hpp"
#include "base/json.hpp"
#include "serverkit/route_table.hpp"
#include "store.hpp"
#include "update_signer.hpp"

namespace account {

using Json = mokrel::Json;

struct ApiRequest {
  std::string method{};  // "GET", "POST", ...
  std::string path{};    // without the query
  std::string query{};   // without the '?'
  std::string body{};
  std::string authorization{};  // the Authorization header
  std::string device_id{};      // X-Mokrel-Device-Id
  std::string user_agent{};
  std::string fetch_site{};  // Sec-Fetch-Site: how a browser came to send it; empty from others
  std::string base_url{};    // "http://" + the request's Host, for addresses in replies
};

struct ApiReply;
// What a route leaves for later: `work` (password hashing) touches only what it captured, so
// it may run on another thread; `finish` then runs where the service runs and makes the reply.
struct SlowStep {
  std::function<void()> work;
  std::function<ApiReply()> finish;
};

struct ApiReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string location;  // for redirects
  // Replaces the default policy of an HTML reply (a page that runs a script of its own).
  std::string content_security_policy;
  // Set when the reply is not made yet (see begin()).
  std::shared_ptr<SlowStep> slow;
};

struct ServiceOptions {
  std::filesystem::path data_dir;  // models/, cinematics/, updates/ are read from here
  bool test_controls = false;
  PasswordCost password_cost = interactive_password_cost();
  std::optional<UpdateSigner> update_signer;
  std::function<std::int64_t()> now_ms;  // the clock; the system clock when empty
  std::int64_t access_ttl_ms = 15 * 60 * 1000;
  std::int64_t refresh_ttl_ms = 30LL * 24 * 60 * 60 * 1000;
  std::int64_t pickup_ttl_ms = 2 * 60 * 1000;
  std::int64_t google_attempt_ttl_ms = 10 * 60 * 1000;
  // ICE servers handed to camera peers ({"urls": ...} each); none: host candidates only.
  std::vector<std::string> ice_servers;
};

struct ApiReply;
// A route's handler, and the row of the service's table that names it.
using ApiHandler = std::function<ApiReply(const ApiRequest&)>;
using ApiRoute = serverkit::Route<ApiHandler>;

class AccountService {
 public:
  AccountService(Store& store, ServiceOptions options);
  // The reply, with any slow step run at once.
  ApiReply handle(const ApiRequest& req);
  // The reply, or one whose `slow` step the caller runs: its work anywhere, then its finish
  // on the service's thread.
  ApiReply begin(const ApiRequest& req);
  // The relay behind /cams/ws; the server wires each relay connection to it.
  CameraRelay& camera_relay() { return relay_; }

 private:
  struct Caller {
    User user;
    Session session;
  };
  // The signed-in caller, or the 401 reply.
  struct Auth {
    std::optional<Caller> caller;
    ApiReply refusal;
  };

  std::int64_t now() const;
  Auth authenticate(const ApiRequest& req);
  Json user_json(const User& u) const;
  // A new session for the user on the request's device: {user, accessToken, refreshToken}.
  ApiReply sign_in(const User& u, const ApiRequest& req, int status);
  bool rate_limited(std::deque<std::int64_t>& hits, std::size_t limit, std::int64_t window);
  // A write by a caller without a token, counted by its kind (`hits`): true when there were
  // too many of that kind of late; otherwise it is counted.
  bool anonymous_write_refused(std::deque<std::int64_t>& hits);
  // Expired attempts, pickups and sessions, and old requests and events, at most once a minute.
  void purge_expired();

  // The table's answer: the row's reply, 405 for a method no row of the path takes, else 404.
  static ApiReply route(const serverkit::RouteTable<ApiHandler>& table, const ApiRequest& req);
  // Each room's rows: /auth/ (auth_routes.cpp), /cams/ and /cam/ (camera_routes.cpp), events,
  // models, packs and updates (content_routes.cpp), /test/ (test_controls.cpp).
  std::vector<ApiRoute> auth_routes();
  std::vector<ApiRoute> camera_routes();
  std::vector<ApiRoute> content_routes();
  std::vector<ApiRoute> test_routes();
  // A row whose handler takes the request's body as an object; another body is invalid_payload.
  ApiRoute with_body(const char* path, bool prefix, const char* methods,
                     std::function<ApiReply(const ApiRequest&, const Json&)> body);
  // The same for the signed-in caller; without one, the refusal.
  ApiRoute signed_in(const char* path, bool prefix, const char* methods,
                     std::function<ApiReply(const Caller&, const ApiRequest&, const Json&)> body);
  ApiReply register_account(const ApiRequest& req, const Json& body);
  ApiReply login(const ApiRequest& req, const Json& body);
  ApiReply refresh(const ApiRequest& req, const Json& body);
  ApiReply logout(const Json& body);
  ApiReply change_handle(const Caller& c, const Json& body);
  ApiReply change_password(const Caller& c, const Json& body);
  ApiReply request_reset(const Json& body);
  ApiReply devices(const Caller& c, const ApiRequest& req);
  ApiReply sign_out_device(const Caller& c, const std::string& device_id);

  ApiReply google_start(const ApiRequest& req);
  ApiReply google_continue(const ApiRequest& req);
  ApiReply google_cancel(const ApiRequest& req);
  ApiReply google_exchange(const ApiRequest& req, const Json& body);

  ApiReply analytics(const ApiRequest& req);
  ApiReply model(const ApiRequest& req, const char* file);
  ApiReply cinematics_packs(const ApiRequest& req);
  ApiReply cinematics_download(const ApiRequest& req, const std::string& map);
  ApiReply update_check(const ApiRequest& req, const std::string& target,
                        const std::string& version);
  ApiReply update_download(const std::string& target, const std::string& version);

  ApiReply camera_room(const ApiRequest& req, bool collection);
  ApiReply camera_join_page(const ApiRequest& req);

  Store& store_;
  ServiceOptions opt_;
  CameraRelay relay_;
  // Every route a row; the test controls in a table of their own, asked first, so a failure
  // set for the next call does not fail them.
  serverkit::RouteTable<ApiHandler> routes_, test_routes_;
  // Failed sign-ins per e-mail, and sign-ups (all of them come from this machine), newest last.
  std::map<std::string, std::deque<std::int64_t>> login_failures_;
  std::deque<std::int64_t> signups_;
  // Writes without a token, each kind on its own count so that one cannot use up another's:
  // "Continue with Google" starts that name no fetch site (what a page may send through a
  // browser that does not say), reset requests, events.
  std::deque<std::int64_t> unmarked_google_starts_, reset_requests_, anonymous_events_;
  std::int64_t last_purge_ = 0;
  // Set by the test control: the next call (optionally only under a path) fails.
  struct FailNext {
    int status;
    std::string error;
    std::string path_prefix;
  };
  std::optional<FailNext> fail_next_;
};

// {"error": code} with a status.
ApiReply error_reply(int status, std::string_view code);
ApiReply json_reply(int status, const Json& body);
ApiReply no_content();

}  // namespace account
