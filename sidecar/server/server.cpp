#include "server/server.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/message_generator.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "features/features.hpp"
#include "game/gsi_post.hpp"
#include "game/harvester_lines.hpp"
#include "base/error_codes.hpp"
#include "base/error_json.hpp"
#include "base/json.hpp"
#include "features/cinematics.hpp"
#include "game/hud_files.hpp"
#include "observers/observer_model.hpp"
#include "game/reader_prepare.hpp"
#include "serverkit/connections.hpp"
#include "serverkit/http_checks.hpp"
#include "serverkit/http_server.hpp"
#include "serverkit/network_json.hpp"
#include "serverkit/replies.hpp"
#include "serverkit/route_table.hpp"
#include "serverkit/ws_connection.hpp"
#include "platform/path_utf8.hpp"
#include "platform/set_aside.hpp"
#include "stats/stats_directory.hpp"
#include "stats/stats_endpoints.hpp"
#include "server/mirv_channel.hpp"
#include "server/reader_channel.hpp"
#include "server/toolkit_page.hpp"

namespace tavrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using serverkit::error_response;
using serverkit::json_response;
using serverkit::make_response;
using serverkit::path_of;
using serverkit::query_of;
using serverkit::Request;
using serverkit::Response;
using serverkit::WsConnection;

namespace {
constexpr auto kUploadTimeout = std::chrono::seconds(120);
// What an upload must bring in each window of the progress watch (five seconds): a client
// trickling its body, or one that stopped, is answered and leaves the route to the next.
constexpr std::size_t kUploadWindowBytes = 1024 * 1024;
// A /ws client sends nothing the sidecar reads: a short message at most (a closing reason).
constexpr std::size_t kWsSubscriberMessageBytes = 1024;
// The game's script sends events and statistics snapshots; all WebSockets together hold no
// more than this of messages still arriving.
constexpr std::size_t kMirvMessageBytes = 4 * 1024 * 1024;
constexpr std::size_t kWsIncomingBytes = 16 * 1024 * 1024;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The game as the latest post tells it, for /status.
Json game_summary(const GsiGame& g) {
  auto text_or_null = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  Json spectated = nullptr;
  if (!g.player_steam_id.empty())
    spectated = {{"steamId", g.player_steam_id},
                 {"name", g.player_name},
                 {"team", text_or_null(g.player_team)}};
  return {{"map", text_or_null(g.map_name)},
          {"phase", text_or_null(g.map_phase)},
          {"round", g.round},
          {"roundPhase", text_or_null(g.round_phase)},
          // A stop the game is in: a team's tactical timeout or a technical pause.
          {"pause", g.countdown_phase == "timeout_t" || g.countdown_phase == "timeout_ct" ||
                            g.countdown_phase == "paused"
                        ? Json(g.countdown_phase)
                        : Json(nullptr)},
          {"scores", {{"ct", g.score_ct}, {"t", g.score_t}}},
          {"spectated", spectated}};
}

// A reply a page may read: it carries the app origin's CORS header.
Response with_cors(const Request& req, Response res) {
  serverkit::allow_app_origin(req, res);
  return res;
}

// Where an upload route's body is written while it arrives ("upload-aware-load-<random>.part",
// nameless once made): our own folder, or without one the system's temporary folder.
fs::path upload_spool(const fs::path& store_dir, std::string_view path) {
  std::string name = "upload" + std::string(path) + ".part";
  std::replace(name.begin(), name.end(), '/', '-');
  if (!store_dir.empty()) return store_dir / name;
  return fs::temp_directory_path() / ("tavrel-" + name);
}
// What a process killed in the middle of a write leaves in our folder: the temporary files of
// its atomic writes (".settings.json.tmp-…"), upload files from before they were nameless,
// and cut pack installs. No sidecar runs on this folder yet, so none of it is in use.
void clean_after_crash(const fs::path& store_dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(store_dir, ec)) {
    std::string name = e.path().filename().string();
    bool temp = name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos;
    bool upload = name.rfind("upload-", 0) == 0 && e.path().extension() == ".part";
    std::error_code kind;
    if ((temp || upload) && !e.is_directory(kind)) fs::remove(e.path(), kind);
  }
  finish_cut_installs(store_dir / "cinematics");
}

// Takes our folder for this run, so a second sidecar on it cleans nothing up under the first
// one's feet. The lock goes with the process, however it ends. Gives the descriptor holding
// it, or -1 when another process holds it or the folder cannot be made.
int lock_store(const fs::path& store_dir, std::string& why) {
  std::error_code ec;
  fs::create_directories(store_dir, ec);
  int fd =
      ::open((store_dir / "tavrel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why = "cannot lock " + store_dir.string() + ": " + std::strerror(errno);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    why = errno == EWOULDBLOCK ? "another tavrel uses " + store_dir.string()
                               : "cannot lock " + store_dir.string() + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// A stored file's name from the store folder, as the screens show it ("stats/<map>.json").
std::string store_name(const fs::path& file, const fs::path& store_dir) {
  std::string name;
  for (const auto& part : file.lexically_relative(store_dir)) {
    if (!name.empty()) name += '/';
    name += mokrel::platform::path_to_utf8(part);
  }
  return name;
}

// The stored files this start could not read and kept aside.
Json kept_aside_list(const fs::path& store_dir,
                     const std::vector<mokrel::platform::KeptAside>& features,
                     const std::vector<mokrel::platform::KeptAside>& stats) {
  Json list = Json::array();
  for (const auto* kept : {&features, &stats})
    for (const auto& k : *kept)
      list.push_back(
          {{"file", store_name(k.file, store_dir)}, {"aside", store_name(k.aside, store_dir)}});
  return list;
}

// The stored maps whose latest write failed, each with the failure's code (disk.full,
// disk.not_writable; null for another failure).
Json not_stored_list(const fs::path& store_dir, const StatsRecorder& stats) {
  Json list = Json::array();
  for (const MapRecord* m : stats.not_stored())
    list.push_back(
        {{"file", store_name(stats.file_of(*m), store_dir)},
         {"code", m->store_error_code.empty() ? Json(nullptr) : Json(m->store_error_code)}});
  return list;
}
}  // namespace

ServerPaths server_paths(const Config& config, const fs::path& exe) {
  ServerPaths p;
  if (!config.media_dir.empty()) {
    p.huds_root = fs::path(config.media_dir) / "huds";
    p.store_dir = fs::path(config.media_dir) / "tavrel";
  }
  p.dll_path = exe.parent_path().parent_path() / "lib" / "libplovik.so";
  if (!p.store_dir.empty()) p.offsets_sources.push_back(p.store_dir / "plovik.offsets");
  p.offsets_sources.push_back(exe.parent_path().parent_path() / "share" / "mokrel" /
                              "plovik.offsets");
  return p;
}

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  asio::io_context& ioc;
  Config config;
  ServerPaths paths;
  tcp::acceptor http_acceptor;
  std::uint16_t http_port = 0;  // bound once at start; asked on every request's Origin check
  Features features;
  StatsRecorder stats;

  std::map<WsConnection::Ptr, std::string> subscribers;  // /ws, each with its HUD slug or ""
  std::vector<WsConnection::Ptr> fanout;                 // the subscribers a post goes to
  MirvChannel mirv;

  std::shared_ptr<const std::string> latest_state_msg;  // the latest post, wrapped for /ws
  std::uint64_t posts = 0;
  GsiGame game;  // from the latest accepted post

  // Caps: every connection holds a server slot; WebSockets also one of their route's, so
  // idle subscribers leave room for requests.
  std::shared_ptr<serverkit::ConnectionSlots> slots, ws_slots, hud_file_slots;
  // What the WebSockets' messages in progress hold together.
  std::shared_ptr<serverkit::ByteBudget> ws_incoming =
      serverkit::ByteBudget::make(kWsIncomingBytes);
  // One upload at a time on each upload route, by path.
  std::map<std::string, std::shared_ptr<serverkit::ConnectionSlots>, std::less<>> upload_slots;

  ReaderChannel reader;
  int store_lock = -1;
  // Writes again, every few seconds, the stored maps a full disk did not take.
  asio::steady_timer store_again_timer{ioc};
  void store_again_every(std::chrono::seconds every) {
    store_again_timer.expires_after(every);
    store_again_timer.async_wait([this, every](beast::error_code ec) {
      if (ec) return;
      stats.store_again();
      store_again_every(every);
    });
  }

  // Every HTTP route; a handler gets the request and, for an upload, its body's file.
  using RouteHandler = std::function<http::message_generator(Request& req, int body_fd)>;
  serverkit::RouteTable<RouteHandler> routes;

  Impl(asio::io_context& c, Config cfg, ServerPaths p)
      : ioc(c),
        config(std::move(cfg)),
        paths(std::move(p)),
        http_acceptor(c),
        features(paths.store_dir, paths.huds_root, paths.dll_path, paths.offsets_sources),
        stats(paths.store_dir.empty() ? fs::path() : paths.store_dir / "stats", now_ms,
              [db = config.db_path, settings = config.settings_path] {
                return read_stats_directory(db, settings);
              }),
        mirv(features, stats, now_ms, [this] { return game_view(); }),
        reader(c, [this](const HarvesterMessage& m) { on_reader_message(m); }) {
    add_routes();
  }

  std::uint16_t port() const { return http_port; }

  GameView game_view() const;
  std::optional<Response> precheck(const Request& header) const;
  // `body_fd`: an upload's body went to this file (the request has none); -1: it is in `req`.
  http::message_generator handle(Request& req, int body_fd = -1);
  // Fills `routes`: the server's own, then the statistics' and the features'.
  void add_routes();
  Response status_reply(const Request& req) const;
  Response handle_gsi(const Request& req);
  http::message_generator handle_hud(const Request& req, std::string_view path);
  Response handle_action(const Request& req, std::string_view slug);
  // A line of the memory reader: ticks and rosters feed the engines and the statistics.
  void on_reader_message(const HarvesterMessage& m);
  void upgrade(tcp::socket socket, beast::flat_buffer buffer, Request req,
               serverkit::ConnectionSlots::Slot slot);
};

GameView Server::Impl::game_view() const {
  GameView g;
  g.mirv_connected = mirv.connected();
  g.mirv_connected_at_ms = mirv.connected_at_ms();
  g.last_ao2_events_ms = mirv.last_ao2_events_ms();
  g.harvester_connected = reader.connected();
  g.hello = reader.hello();
  g.map_name = game.map_name;
  g.round = game.round;
  g.round_phase = game.round_phase;
  g.spectated_steam_id = game.player_steam_id;
  g.teams = game.teams;
  g.now_ms = now_ms();
  g.harvester_port = reader.port();
  g.reader_secret = reader.secret();
  return g;
}

std::optional<Response> Server::Impl::precheck(const Request& h) const {
  using serverkit::OriginKind;
  if (!serverkit::host_is_loopback(h[http::field::host]))
    return error_response(h, http::status::forbidden, "host not allowed");
  auto origin = serverkit::classify_origin(h[http::field::origin], port());
  if (origin == OriginKind::foreign)
    return error_response(h, http::status::forbidden, "origin not allowed");
  if (h.method() == http::verb::options) {
    if (origin != OriginKind::app)
      return error_response(h, http::status::forbidden, "origin not allowed");
  }
  // The route's row says who may call it; a path no row takes is the program's to change.
  auto found = routes.find(std::string_view(h.method_string()), path_of(h.target()));
  const serverkit::RoutePolicy policy =
      found.route ? found.route->policy : serverkit::RoutePolicy{};
  // A page of another site may not change anything here, even where it sends no Origin (an
  // image's GET of a route whose reads act, the stream-deck address). Our own front end is
  // another site to the browser too, and says who it is.
  bool changes_state = h.method() != http::verb::get && h.method() != http::verb::head &&
                       h.method() != http::verb::options;
  if (origin == OriginKind::none && (changes_state || policy.reads_act) &&
      beast::iequals(h["Sec-Fetch-Site"], "cross-site"))
    return error_response(h, http::status::forbidden, "cross-site request refused");
  // HUD pages, ours or a third party's, run in this server's own origin: they may send their
  // actions and read, but what changes the sidecar is the program's alone. The program's page
  // always names its origin; without one come the game's posts, the HUD actions the program's
  // hotkeys send, and reads (a stream deck's GET among them), so another local program cannot
  // change settings either. A WebSocket route takes what its HTTP twin would: the mirv link
  // feeds the statistics and the replays and takes the observers' camera commands, so it is
  // the game's script alone.
  if (policy.game_only && (origin != OriginKind::none || h.find(http::field::origin) != h.end()))
    return error_response(h, http::status::forbidden, "only the game's script may link here");
  if (changes_state && !(policy.writers & serverkit::caller_of(origin)))
    return error_response(
        h, http::status::forbidden,
        origin == OriginKind::self ? "origin not allowed" : "only the program may change this");
  return std::nullopt;
}

http::message_generator Server::Impl::handle(Request& req, int body_fd) {
  if (req.method() == http::verb::options)
    return serverkit::cors_preflight(req, "GET, POST, PUT, DELETE, OPTIONS", "Content-Type");
  auto found = routes.find(std::string_view(req.method_string()), path_of(req.target()));
  if (found.handler) return (*found.handler)(req, body_fd);
  if (found.path_known) {
    auto refused = error_response(req, http::status::method_not_allowed, "method not allowed");
    return found.route->policy.cors ? with_cors(req, std::move(refused)) : refused;
  }
  return with_cors(req, error_response(req, http::status::not_found, "not found"));
}

void Server::Impl::add_routes() {
  using Reply = http::message_generator;
  routes.add({"/status", false, "GET",
              [this](Request& req, int) -> Reply { return with_cors(req, status_reply(req)); }});
  // The game's own route: it answers no page, so not even its refusal carries CORS.
  routes.add({"/gsi",
              false,
              "POST",
              [this](Request& req, int) -> Reply { return handle_gsi(req); },
              {.writers = serverkit::kProgram | serverkit::kUnnamed, .cors = false}});
  routes.add({"/state", false, "GET", [this](Request& req, int) -> Reply {
                std::string body = latest_state_msg ? *latest_state_msg
                                                    : R"({"type":"state","state":{"raw":null}})";
                return with_cors(
                    req, make_response(req, http::status::ok, std::move(body), "application/json"));
              }});
  routes.add({"/hud", false, "GET", [this](Request& req, int) -> Reply {
                return handle_hud(req, path_of(req.target()));
              }});
  routes.add({"/hud/",
              true,
              "GET",
              [this](Request& req, int) -> Reply { return handle_hud(req, path_of(req.target())); },
              {.file_reply = true}});
  // A HUD page's own actions, which the program's hotkeys send too.
  routes.add({"/api/hud/*/action",
              false,
              "POST",
              [this](Request& req, int) -> Reply {
                std::string_view slug = path_of(req.target()).substr(9);
                return with_cors(req, handle_action(req, slug.substr(0, slug.find('/'))));
              },
              {.writers = serverkit::kAnyone}});
  // The WebSocket routes are the server's upgrade; a plain request finds nothing there.
  auto websocket_only = [](Request& req, int) -> Reply {
    return with_cors(req, error_response(req, http::status::not_found, "not found"));
  };
  routes.add({"/ws", false, "", websocket_only});
  routes.add({"/mirv", false, "", websocket_only, {.game_only = true}});
  for (auto& r : stats_routes(stats))
    routes.add({std::move(r.path), r.prefix, std::move(r.methods),
                [handler = std::move(r.handler)](Request& req, int) -> Reply {
                  return with_cors(req, handler(req));
                },
                r.policy});
  for (auto& r : features.routes())
    routes.add({std::move(r.path), r.prefix, std::move(r.methods),
                [this, handler = std::move(r.handler)](Request& req, int body_fd) -> Reply {
                  std::string_view target = req.target();
                  FeatureRequest freq{std::string_view(req.method_string()), path_of(target),
                                      query_of(target), req.body(), body_fd};
                  auto reply = handler(freq, game_view());
                  mirv.send(reply.mirv_messages);
                  return with_cors(
                      req, json_response(req, static_cast<http::status>(reply.status), reply.body));
                },
                r.policy});
}

Response Server::Impl::status_reply(const Request& req) const {
  // "service" tells the program's screens that the sidecar answers, not another program.
  Json body = {
      {"service", "tavrel"},
      {"port", port()},
      {"subscribers", subscribers.size()},
      {"mirv", mirv.status()},
      {"harvester", reader.status()},
      {"posts", posts},
      {"game", game_summary(game)},
      {"keptAside", kept_aside_list(paths.store_dir, features.kept_aside(), stats.kept_aside())},
      {"notStored", not_stored_list(paths.store_dir, stats)}};
  return json_response(req, http::status::ok, body);
}

Response Server::Impl::handle_gsi(const Request& req) {
  const std::string& body = req.body();
  GsiPost post = read_gsi_post(body, config.gsi_token);
  if (post.status != 200)
    return error_response(req, static_cast<http::status>(post.status), post.error);
  game = std::move(post.game);
  stats.on_gsi(game);
  ++posts;
  // The body goes out byte for byte: no re-serialising, so large numeric ids and member
  // order stay exactly as the game wrote them.
  std::string msg;
  msg.reserve(body.size() + 40);
  msg.append(R"({"type":"state","state":{"raw":)").append(body).append("}}");
  latest_state_msg = std::make_shared<const std::string>(std::move(msg));
  // A send may drop its subscriber (its queue full), which leaves the map: go over a copy,
  // kept between posts so a post allocates nothing for it.
  fanout.clear();
  for (const auto& entry : subscribers) fanout.push_back(entry.first);
  for (const auto& c : fanout) c->send(latest_state_msg);
  fanout.clear();
  if (features.reads_gsi_posts()) mirv.send(features.on_gsi_post(body, game_view()));
  Response res = make_response(req, http::status::ok, "", "text/plain");
  return res;
}

http::message_generator Server::Impl::handle_hud(const Request& req, std::string_view path) {
  std::string_view rest = path.substr(std::min<std::size_t>(path.size(), 5));  // after "/hud/"
  auto slash = rest.find('/');
  std::string_view slug = rest.substr(0, slash);
  if (slug.empty()) return error_response(req, http::status::not_found, "not found");
  if (slash == std::string_view::npos) {
    // Pages use relative addresses: send them to the folder form.
    Response res = make_response(req, http::status::moved_permanently, "", "text/plain");
    res.set(http::field::location, std::string(path) + "/");
    return res;
  }
  std::string_view file = rest.substr(slash + 1);
  if (slug == "toolkit") {
    if (!file.empty() && file != "index.html")
      return error_response(req, http::status::not_found, "not found");
    return make_response(req, http::status::ok, std::string(kToolkitPage),
                         "text/html; charset=utf-8");
  }
  if (paths.huds_root.empty()) return error_response(req, http::status::not_found, "not found");
  auto resolved = resolve_hud_file(paths.huds_root, slug, file);
  if (!resolved) {
    bool missing = resolved.error() == "not found";
    return error_response(req, missing ? http::status::not_found : http::status::forbidden,
                          resolved.error());
  }
  // Sent from the file as the socket takes it, so a large media file costs no memory.
  http::file_body::value_type body;
  beast::error_code ec;
  body.open(resolved->c_str(), beast::file_mode::scan, ec);
  if (ec) return error_response(req, http::status::internal_server_error, "read failed");
  http::response<http::file_body> res{http::status::ok, req.version()};
  res.set(http::field::content_type, content_type_for(*resolved));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response Server::Impl::handle_action(const Request& req, std::string_view slug) {
  if (!valid_slug(slug)) return error_response(req, http::status::bad_request, "bad slug");
  auto j = serverkit::parse_network_json(req.body());
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
    return error_response(req, http::status::bad_request, "body must be {name, value}");
  Json msg = {{"type", "action"},
              {"slug", slug},
              {"name", j["name"]},
              {"value", j.value("value", Json(""))}};
  auto text =
      std::make_shared<const std::string>(msg.dump(-1, ' ', false, Json::error_handler_t::replace));
  int delivered = 0;
  for (const auto& [conn, conn_slug] : std::vector<std::pair<WsConnection::Ptr, std::string>>(
           subscribers.begin(), subscribers.end())) {
    if (conn_slug != slug) continue;
    conn->send(text);
    ++delivered;
  }
  return json_response(req, http::status::ok, Json{{"ok", true}, {"delivered", delivered}});
}

void Server::Impl::on_reader_message(const HarvesterMessage& m) {
  if (m.kind != HarvesterKind::tick && m.kind != HarvesterKind::roster) return;
  mirv.send(features.on_harvester_line(m, game_view()));
  stats.on_reader(m.body);
}

void Server::Impl::upgrade(tcp::socket socket, beast::flat_buffer buffer, Request req,
                           serverkit::ConnectionSlots::Slot slot) {
  std::string_view target = req.target();
  std::string_view path = path_of(target);
  auto self = shared_from_this();
  WsConnection::Handlers h;
  serverkit::ConnectionSlots* route = path == "/ws"     ? ws_slots.get()
                                      : path == "/mirv" ? &mirv.slots()
                                                        : nullptr;
  serverkit::ConnectionSlots::Slot route_slot;
  if (route && !(route_slot = route->take()))
    return serverkit::refuse_busy(std::move(socket), "too many connections");
  if (path == "/ws") {
    std::string slug = serverkit::query_value(query_of(target), "hud");
    if (!slug.empty() && !valid_slug(slug)) slug.clear();
    h.on_open = [self, slug](const WsConnection::Ptr& c) {
      self->subscribers.emplace(c, slug);
      if (self->latest_state_msg) c->send(self->latest_state_msg);
    };
    h.on_close = [self](const WsConnection::Ptr& c) { self->subscribers.erase(c); };
  } else if (path == "/mirv") {
    h.on_open = [self](const WsConnection::Ptr& c) { self->mirv.on_open(c); };
    h.on_message = [self](const WsConnection::Ptr&, std::string&& message, bool text) {
      if (text) self->mirv.on_message(message);
    };
    h.on_close = [self](const WsConnection::Ptr& c) { self->mirv.on_close(c); };
  } else {
    auto res = error_response(req, http::status::not_found, "not found");
    return serverkit::reply_and_close(std::move(socket), std::move(res), std::chrono::seconds(10));
  }
  serverkit::WsLimits limits;
  limits.message_bytes = path == "/ws" ? kWsSubscriberMessageBytes : kMirvMessageBytes;
  limits.incoming = ws_incoming;
  WsConnection::accept(std::move(socket), std::move(buffer), std::move(req), std::move(h),
                       std::move(limits), {std::move(slot), std::move(route_slot)});
}

Server::Server(asio::io_context& ioc, Config config, ServerPaths paths)
    : impl_(std::make_shared<Impl>(ioc, std::move(config), std::move(paths))) {}

Server::~Server() {
  beast::error_code ec;
  impl_->http_acceptor.close(ec);
  impl_->store_again_timer.cancel();
  impl_->reader.close();
  if (impl_->store_lock >= 0) ::close(impl_->store_lock);
}

mokrel::Status Server::start() {
  if (!impl_->paths.store_dir.empty()) {
    std::string why;
    impl_->store_lock = lock_store(impl_->paths.store_dir, why);
    if (impl_->store_lock < 0) return mokrel::err(why);
    clean_after_crash(impl_->paths.store_dir);
  }
  if (auto st = impl_->features.load(); !st) std::printf("settings: %s\n", st.error().c_str());
  if (auto st = impl_->stats.load(); !st) std::printf("stats: %s\n", st.error().c_str());
  impl_->store_again_every(std::chrono::seconds(5));
  if (!impl_->config.harvester_port_from_env) {
    // The port the operator's offsets name; the reader is told it when it is prepared.
    if (auto source = offsets_source(impl_->paths.offsets_sources))
      if (auto p = offsets_file_port(*source)) impl_->config.harvester_port = *p;
  }
  if (auto st = serverkit::listen_on(impl_->http_acceptor, impl_->config.port); !st) return st;
  impl_->http_port = impl_->http_acceptor.local_endpoint().port();
  if (auto st = impl_->reader.listen(impl_->config.harvester_port); !st) return st;
  if (auto problem = impl_->features.follow_prepared_reader(impl_->game_view()))
    std::printf("memory reader: %s\n", problem->c_str());
  auto handlers = std::make_shared<serverkit::HttpHandlers>();
  auto impl = impl_;
  handlers->on_header = [impl](const Request& h,
                               serverkit::BodyRule& body) -> std::optional<Response> {
    if (auto refused = impl->precheck(h)) return refused;
    std::string_view path = path_of(h.target());
    auto found = impl->routes.find(std::string_view(h.method_string()), path);
    if (std::size_t limit = found.route ? found.route->policy.upload_limit : 0) {
      auto& route = impl->upload_slots[std::string(path)];
      if (!route) route = serverkit::ConnectionSlots::make(1);
      body.limit = limit;
      body.timeout = kUploadTimeout;
      body.window_bytes = kUploadWindowBytes;
      body.hold = route->take();
      body.spool = upload_spool(impl->paths.store_dir, path);
      if (!body.hold) {
        mokrel::Error busy = mokrel::err("another upload is running, try again in a moment");
        busy.code = mokrel::codes::kUploadBusy;
        auto res = json_response(h, http::status::service_unavailable, mokrel::error_json(busy));
        res.set(http::field::retry_after, "1");
        return with_cors(h, std::move(res));
      }
    }
    if (found.handler && found.route->policy.file_reply) {
      // A file's reply holds a descriptor of its own while it is read: it counts against the
      // server's cap, and such replies together take a part of it only, so slow readers of a
      // large file leave room for everyone else.
      auto file = impl->slots->take(), route = impl->hud_file_slots->take();
      if (!file || !route) {
        auto busy = error_response(h, http::status::service_unavailable, "too many connections");
        busy.set(http::field::retry_after, "1");
        return busy;
      }
      body.hold = std::make_shared<std::array<serverkit::ConnectionSlots::Slot, 2>>(
          std::array{std::move(file), std::move(route)});
    }
    return std::nullopt;
  };
  handlers->on_request = [impl](Request& req) { return impl->handle(req); };
  handlers->on_upload = [impl](Request& req, int body_fd) { return impl->handle(req, body_fd); };
  handlers->on_upgrade = [impl](tcp::socket s, beast::flat_buffer b, Request r,
                                serverkit::ConnectionSlots::Slot slot) {
    impl->upgrade(std::move(s), std::move(b), std::move(r), std::move(slot));
  };
  std::size_t cap = serverkit::connection_cap(serverkit::raise_descriptor_limit());
  impl_->slots = handlers->slots = serverkit::ConnectionSlots::make(cap);
  impl_->ws_slots = serverkit::ConnectionSlots::make(cap * 3 / 4);
  impl_->hud_file_slots = serverkit::ConnectionSlots::make(cap / 4);
  serverkit::accept_http(impl_->http_acceptor, std::move(handlers));
  // The reader's connections hold the server, as every other connection does.
  ReaderChannel::accept(std::shared_ptr<ReaderChannel>(impl_, &impl_->reader));
  return {};
}

std::uint16_t Server::port() const { return impl_->port(); }
std::uint16_t Server::harvester_port() const { return impl_->reader.port(); }

}  // namespace tavrel
