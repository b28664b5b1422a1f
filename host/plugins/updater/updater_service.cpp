/*
 * Runs the update steps on the worker thread. A check that finds a newer release stores it in
 * pending_ under a new rid and returns that rid; download looks the offer up, fetches and verifies
 * the package and keeps it in the entry; install writes it over the executable and drops the
 * entry. A step that fails leaves the entry, so it can be tried again with the same rid.
 */
#include "plugins/updater/updater_service.hpp"

#include "plugins/common/args.hpp"
#include "plugins/updater/http_get.hpp"

#include "base/error_codes.hpp"

namespace host::plugins {
namespace {

// 1 MiB for the reply to a check, 512 MiB for a package, and one progress event per 64 KiB
// received.
constexpr uint64_t kMaxCheckReply = 1 << 20;
constexpr uint64_t kMaxPackage = 512ull << 20;
constexpr uint64_t kProgressStep = 64 << 10;

}  // namespace

UpdaterService::UpdaterService(UpdaterSettings settings, Emit emit)
    : settings_(std::move(settings)), emit_(std::move(emit)) {}
// worker_ is declared last and so destroyed first, while the state its jobs use still exists.
UpdaterService::~UpdaterService() = default;

void UpdaterService::call(std::string op, Json args, Done done) {
  worker_.post([this, op = std::move(op), args = std::move(args), done = std::move(done)] {
    done(run(op, args));
  });
}

mokrel::Result<UpdaterService::Pending*> UpdaterService::pending_of(const Json& args) {
  const Json& rid = member(args, "rid");
  // Refuses a missing rid as well as a string or a fraction, so the get below cannot throw on the
  // wrong type.
  if (!rid.is_number_integer()) return mokrel::err("missing argument rid");
  auto it = pending_.find(rid.get<int64_t>());
  if (it == pending_.end())
    return mokrel::err(mokrel::codes::kUpdateStale, "unknown update; check for updates again");
  // Points into the map. Adding other entries does not move it, but erasing this one makes it
  // invalid.
  return &it->second;
}

mokrel::Status UpdaterService::download(int64_t rid, Pending& p) {
  // Read before the transfer, so a bad key fails at once and not after a long download.
  auto key = mokrel::parse_minisign_key_setting(settings_.public_key);
  if (!key)
    return mokrel::err(mokrel::codes::kUpdateNotConfigured,
                       "the updater's public key is not configured correctly: " + key.error());
  uint64_t since_event = 0;
  bool started = false;
  HttpProgress progress;
  progress.started = [&](std::optional<uint64_t> len) {
    started = true;
    emit_(
        kUpdaterProgressEvent,
        {{"rid", rid}, {"event", "Started"}, {"contentLength", len ? Json(*len) : Json(nullptr)}});
  };
  progress.chunk = [&](uint64_t n) {
    since_event += n;
    // Small chunks are added up: four of 16384 bytes reach 65536 and make one event, and the count
    // starts again.
    if (since_event >= kProgressStep) {
      emit_(kUpdaterProgressEvent,
            {{"rid", rid}, {"event", "Progress"}, {"chunkLength", since_event}});
      since_event = 0;
    }
  };
  auto resp = http_get(p.info.url, kMaxPackage, "mokrel/" + settings_.current_version, progress);
  if (!resp)
    return mokrel::err(mokrel::codes::kUpdateUnreachable, "download update: " + resp.error());
  // Looked at only after the whole transfer, so Started and Progress may already have been sent
  // for an error page; only Finished tells that the package is good.
  if (resp->status != 200)
    return mokrel::err(mokrel::codes::kUpdateDownloadFailed,
                       "download update: HTTP " + std::to_string(resp->status));
  // An empty body never triggers the started callback, so the event is sent here to keep Started
  // first.
  if (!started)
    emit_(kUpdaterProgressEvent, {{"rid", rid}, {"event", "Started"}, {"contentLength", 0}});
  // Sends the rest below one step, so the chunk lengths add up to the size of the body.
  if (since_event > 0)
    emit_(kUpdaterProgressEvent,
          {{"rid", rid}, {"event", "Progress"}, {"chunkLength", since_event}});
  auto pkg = verify_package(*key, p.info.signature, std::move(resp->body));
  if (!pkg) return std::move(pkg).take_error();
  // Replaces a package kept from an earlier download of the same offer.
  p.package.emplace(std::move(*pkg));
  emit_(kUpdaterProgressEvent, {{"rid", rid}, {"event", "Finished"}});
  return {};
}

mokrel::Result<Json> UpdaterService::run(const std::string& op, const Json& args) {
  if (op == "check") {
    if (settings_.endpoint.empty())
      return mokrel::err(mokrel::codes::kUpdateNotConfigured,
                         "the updater endpoint is not configured");
    std::string url =
        mokrel::fill_endpoint(settings_.endpoint, settings_.target, settings_.current_version);
    auto resp = http_get(url, kMaxCheckReply, "mokrel/" + settings_.current_version);
    if (!resp)
      return mokrel::err(mokrel::codes::kUpdateUnreachable, "update check: " + resp.error());
    auto info = mokrel::parse_update_reply(resp->status, resp->body, settings_.current_version,
                                           settings_.target);
    if (!info) return std::move(info).take_error();
    // A valid answer without an offer gives null and uses up no rid.
    if (!info->has_value()) return Json(nullptr);
    int64_t rid = next_rid_++;
    // Refers into info, so the reply has to be built before info is moved into pending_ below.
    const mokrel::UpdateInfo& u = **info;
    Json out = {{"rid", rid},
                {"currentVersion", settings_.current_version},
                {"version", u.version},
                {"notes", u.notes ? Json(*u.notes) : Json(nullptr)},
                {"date", u.date ? Json(*u.date) : Json(nullptr)}};
    pending_.emplace(rid, Pending{std::move(**info), std::nullopt});
    return out;
  }
  // Everything but check needs a known rid, so an unknown operation with a bad rid is answered
  // with the rid error.
  auto p = pending_of(args);
  if (!p) return std::move(p).take_error();
  int64_t rid = member(args, "rid").get<int64_t>();
  if (op == "download" || op == "download_and_install") {
    if (auto st = download(rid, **p); !st) return std::move(st).take_error();
    if (op == "download") return Json(nullptr);
  }
  if (op == "install" || op == "download_and_install") {
    // Stops an install whose download never ran or failed its signature check.
    if (!(*p)->package)
      return mokrel::err(mokrel::codes::kUpdateStale, "the update has not been downloaded");
    if (settings_.executable.empty())
      return mokrel::err(mokrel::codes::kUpdateNotConfigured, "the program's own path is unknown");
    if (auto st = install_package(settings_.executable, *(*p)->package); !st)
      return std::move(st).take_error();
    // Only after a successful install; p is invalid from here on, and the same rid is stale
    // afterwards.
    pending_.erase(rid);
    return Json(nullptr);
  }
  return mokrel::err("unknown updater operation: " + op);
}

}  // namespace host::plugins
