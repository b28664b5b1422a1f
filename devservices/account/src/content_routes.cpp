// Usage events, observer models, cinematics packs and updates. Models, packs and releases are
// files in the data folder:
//   models/aware.model, models/ao2.model
//   cinematics/<map>.pack with cinematics/<map>.json {"version", "spawns"}
//   updates/<target>/release.json {"version", "notes", "pub_date"} with updates/<target>/package
#include <algorithm>
#include <fstream>
#include <sstream>

#include "account_rules.hpp"
#include "account_service.hpp"
#include "base/update_check.hpp"
#include "serverkit/network_json.hpp"

namespace account {

namespace fs = std::filesystem;

namespace {

// A batch of exactly 200 is taken; 201 events are refused whole with a 413.
constexpr std::size_t kMaxEvents = 200;  // per batch
// Counted in bytes of UTF-8, not in characters.
constexpr std::size_t kMaxEventName = 64;

// The whole file in memory, or none when the path is missing, is not a regular file or cannot be
// opened. An empty file gives an empty string, not none.
std::optional<std::string> read_file(const fs::path& p) {
  std::error_code ec;
  // The error_code overload returns false for a path that cannot be examined, where the other
  // overload would throw.
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<Json> read_json_object(const fs::path& p) {
  auto text = read_file(p);
  if (!text) return std::nullopt;
  // With exceptions turned off, bad JSON comes back as a discarded value, so a damaged file is
  // treated like a missing one.
  auto j = Json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

ApiReply bytes_reply(std::string bytes) {
  ApiReply r;
  r.content_type = "application/octet-stream";
  r.body = std::move(bytes);
  return r;
}

Json text_or_null(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? *it : Json(nullptr);
}

// The path's segment `n`, counted from 0 after its first '/' ("/updates/t/v", 2: "v").
std::string segment(std::string_view path, int n) {
  // Precondition: the path is not empty, as its first character is cut off unchecked. For
  // "/updates/win/download/1.2.0" and 3, the loop drops "updates/", "win/" and "download/" and
  // leaves "1.2.0". A segment past the end comes out empty, and nothing is percent-decoded.
  for (path.remove_prefix(1); n > 0; --n) {
    auto slash = path.find('/');
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return std::string(path.substr(0, path.find('/')));
}

// A path under a prefix that no row of it names, which only reads.
ApiReply not_found(const ApiRequest&) { return error_reply(404, "not_found"); }

}  // namespace

std::vector<ApiRoute> AccountService::content_routes() {
  auto packs = [this](const ApiRequest& req) { return cinematics_packs(req); };
  return {
      {"/analytics/events", false, "POST",
       [this](const ApiRequest& req) { return analytics(req); }},
      {"/app-aware/model", false, "GET",
       [this](const ApiRequest& req) { return model(req, "aware.model"); }},
      {"/app-ao2/model", false, "GET",
       [this](const ApiRequest& req) { return model(req, "ao2.model"); }},
      {"/app-cinematics", false, "GET", packs},
      {"/app-cinematics/", false, "GET", packs},
      {"/app-cinematics/*/download", false, "GET",
       [this](const ApiRequest& req) { return cinematics_download(req, segment(req.path, 1)); }},
      {"/app-cinematics/", true, "GET", not_found},
      {"/updates/*/*", false, "GET",
       [this](const ApiRequest& req) {
         return update_check(req, segment(req.path, 1), segment(req.path, 2));
       }},
      {"/updates/*/download/*", false, "GET",
       [this](const ApiRequest& req) {
         return update_download(segment(req.path, 1), segment(req.path, 3));
       }},
      {"/updates", false, "GET", not_found},
      {"/updates/", true, "GET", not_found},
  };
}

// All or nothing: each event is checked before anything is stored, so one bad event refuses the
// whole batch.
ApiReply AccountService::analytics(const ApiRequest& req) {
  auto body = serverkit::parse_network_json(req.body);
  if (body.is_discarded() || !body.is_object()) return error_reply(400, "invalid_payload");
  auto ctx = body.find("context");
  auto events = body.find("events");
  if (ctx == body.end() || !ctx->is_object() || events == body.end() || !events->is_array())
    return error_reply(400, "invalid_payload");
  if (events->size() > kMaxEvents) return error_reply(413, "too_many_events");
  std::vector<std::string> rows;
  for (const auto& e : *events) {
    if (!e.is_object()) return error_reply(400, "invalid_payload");
    auto name = e.find("name");
    auto ts = e.find("ts");
    auto props = e.find("props");
    // A name of 1 to 64 bytes and a numeric "ts" are required; "props" may be left out but must be
    // an object when present. The end() tests come first because the iterators may not be read
    // otherwise.
    if (name == e.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
        name->get_ref<const std::string&>().size() > kMaxEventName || ts == e.end() ||
        !ts->is_number() || (props != e.end() && !props->is_object()))
      return error_reply(400, "invalid_payload");
    // The whole event is kept as text, fields not checked above included. The replace handler
    // matters: by default dump() throws on a string that is not valid UTF-8.
    rows.push_back(e.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // Events count for the signed-in operator when a valid token came along; they are taken
  // either way.
  std::optional<std::int64_t> user;
  // A token that fails authentication does not refuse the request; its events are stored without a
  // user.
  if (!req.authorization.empty())
    if (auto auth = authenticate(req); auth.caller) user = auth.caller->user.id;
  // The limit applies only to events without a user, and is consulted after the body has passed
  // its checks, so malformed batches never get this far.
  if (!user && anonymous_write_refused(anonymous_events_)) return error_reply(429, "rate_limited");
  if (!store_.insert_events(user, ctx->dump(-1, ' ', false, Json::error_handler_t::replace), rows,
                            now()))
    return error_reply(500, "server_error");
  return no_content();
}

ApiReply AccountService::model(const ApiRequest& req, const char* file) {
  auto auth = authenticate(req);
  if (!auth.caller) return auth.refusal;
  // The file name is fixed by the route and is never taken from the request.
  auto bytes = read_file(opt_.data_dir / "models" / file);
  if (!bytes) return error_reply(404, "model_not_found");
  return bytes_reply(std::move(*bytes));
}

ApiReply AccountService::cinematics_packs(const ApiRequest& req) {
  auto auth = authenticate(req);
  if (!auth.caller) return auth.refusal;
  Json list = Json::array();
  std::vector<fs::path> packs;
  std::error_code ec;
  // A missing folder sets `ec` and gives an empty list rather than an exception. The name check is
  // the one cinematics_download makes, so no listed map is refused there as "invalid_map".
  for (const auto& e : fs::directory_iterator(opt_.data_dir / "cinematics", ec))
    if (e.path().extension() == ".pack" && valid_name(e.path().stem().string()))
      packs.push_back(e.path());
  // Directory order is unspecified; sorting gives the client the same order each time.
  std::sort(packs.begin(), packs.end());
  for (const auto& p : packs) {
    // The description is optional: with no readable .json beside it, a pack is still listed, with
    // version "1" and no spawns. The extension is replaced on a copy, since `p` still names the
    // pack whose size is read below.
    auto meta = read_json_object(fs::path(p).replace_extension(".json")).value_or(Json::object());
    Json spawns = Json::array();
    // Entries that are not strings are skipped one by one, so a bad one does not cost the pack its
    // other spawns.
    if (auto s = meta.find("spawns"); s != meta.end() && s->is_array())
      for (const auto& v : *s)
        if (v.is_string()) spawns.push_back(v);
    list.push_back(Json{{"map", p.stem().string()},
                        {"version", meta.contains("version") ? meta["version"] : Json("1")},
                        {"spawns", spawns},
                        {"size", fs::file_size(p, ec)}});
  }
  return json_reply(200, list);
}

ApiReply AccountService::cinematics_download(const ApiRequest& req, const std::string& map) {
  auto auth = authenticate(req);
  if (!auth.caller) return auth.refusal;
  // The map becomes part of a file name, so it is checked before the path is built.
  if (!valid_name(map)) return error_reply(400, "invalid_map");
  auto bytes = read_file(opt_.data_dir / "cinematics" / (map + ".pack"));
  if (!bytes) return error_reply(404, "pack_not_found");
  return bytes_reply(std::move(*bytes));
}

// Answers 204 whenever there is nothing to offer: no signer, no usable release file, no newer
// version or no package. Only a malformed target or version is an error. No sign-in is asked for.
ApiReply AccountService::update_check(const ApiRequest& req, const std::string& target,
                                      const std::string& version) {
  if (!valid_name(target) || !valid_version(version))
    return error_reply(400, "invalid_update_query");
  if (!opt_.update_signer) return no_content();
  fs::path dir = opt_.data_dir / "updates" / target;
  auto release = read_json_object(dir / "release.json");
  if (!release || !release->contains("version") || !(*release)["version"].is_string())
    return no_content();
  std::string newer = (*release)["version"];
  // An equal version counts as nothing new, so a client on 1.2.0 gets no offer of 1.2.0. The
  // comparison comes before the package is read and signed, which spares that work for clients
  // that are up to date.
  if (!valid_version(newer) || mokrel::compare_versions(newer, version) <= 0) return no_content();
  auto package = read_file(dir / "package");
  if (!package) return no_content();
  // The signature is made afresh for each offer over the package's bytes, with a comment that
  // carries the time and file name. now() is divided by 1000: 1700000000123 becomes
  // "timestamp:1700000000".
  std::string signature = opt_.update_signer->sign(
      *package, "timestamp:" + std::to_string(now() / 1000) + "\tfile:package");
  return json_reply(200, Json{{"version", newer},
                              {"notes", text_or_null(*release, "notes")},
                              {"pub_date", text_or_null(*release, "pub_date")},
                              {"url", req.base_url + "/updates/" + target + "/download/" + newer},
                              {"signature", base64(signature)}});
}

// Serves only the version that release.json names at this moment. If the release changes between
// the check and the download, the old URL gets a 404 instead of a package that its signature was
// not made for.
ApiReply AccountService::update_download(const std::string& target, const std::string& version) {
  if (!valid_name(target) || !valid_version(version))
    return error_reply(400, "invalid_update_query");
  fs::path dir = opt_.data_dir / "updates" / target;
  auto release = read_json_object(dir / "release.json");
  if (!release || release->value("version", "") != version)
    return error_reply(404, "update_not_found");
  auto package = read_file(dir / "package");
  if (!package) return error_reply(404, "update_not_found");
  return bytes_reply(std::move(*package));
}

}  // namespace account
