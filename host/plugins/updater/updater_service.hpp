// The updater plugin's operations: check for a newer release, download it (with progress
// events), verify its minisign signature against the build's public key, and install it over
// the running executable. All network and disk work runs on the plugin's worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "host/json.hpp"
#include "plugins/common/worker.hpp"
#include "base/update_check.hpp"
#include "plugins/updater/update_install.hpp"

namespace host::plugins {

struct UpdaterSettings {
  std::string endpoint;    // with {{target}} and {{current_version}}
  std::string public_key;  // base64 text of the minisign public-key file
  std::string current_version;
  std::string target = mokrel::update_target();
  std::filesystem::path executable;  // what an install replaces
};

// Name of the progress event; payload {rid, event: "Started" | "Progress" | "Finished",
// contentLength | chunkLength}.
inline constexpr const char* kUpdaterProgressEvent = "plugin:updater|progress";

class UpdaterService {
 public:
  using Emit = std::function<void(const std::string& event, const Json& payload)>;
  using Done = std::function<void(mokrel::Result<Json>)>;

  UpdaterService(UpdaterSettings settings, Emit emit);
  ~UpdaterService();

  // check → null or {rid, currentVersion, version, notes, date}; download {rid};
  // install {rid}; download_and_install {rid}.
  void call(std::string op, Json args, Done done);
  mokrel::Result<Json> run(const std::string& op, const Json& args);

 private:
  struct Pending {
    mokrel::UpdateInfo info;
    std::optional<VerifiedPackage> package;
  };
  mokrel::Result<Pending*> pending_of(const Json& args);
  mokrel::Status download(int64_t rid, Pending& p);

  UpdaterSettings settings_;
  Emit emit_;
  int64_t next_rid_ = 1;
  std::map<int64_t, Pending> pending_;  // worker thread only
  Worker worker_;
};

}  // namespace host::plugins
