// The feature endpoints (/aware, /ao2, /cinematics, /xray, /cameras, /replays): settings
// records kept in one JSON file under the data folder, status records derived from what
// the server has seen of the game.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feature_api.hpp"
#include "replays.hpp"
#include "platform/result.hpp"

namespace tavrel {

// True for "#" and six hexadecimal digits.
bool is_hex_color(std::string_view text);

// The console commands that apply x-ray colours; empty when a colour is not "#rrggbb".
std::vector<std::string> xray_commands(bool enabled, std::string_view ct, std::string_view t,
                                       bool smokes);

// A mirv message {eventName, values}.
std::string mirv_message(std::string_view event_name, const Json& values);

class Features {
 public:
  // `store_dir` holds settings.json, models and packs; empty keeps everything in memory.
  // `huds_root` is the data folder's huds; `dll_path` where the memory reader lies.
  Features(std::filesystem::path store_dir, std::filesystem::path huds_root,
           std::filesystem::path dll_path);

  // Reads the stored settings; a missing file keeps the defaults. A broken one is renamed
  // to settings.json.broken and reported; the defaults stay in force.
  mokrel::Status load();

  // nullopt when the path is not a feature endpoint.
  std::optional<FeatureReply> handle(const FeatureRequest& req, const GameView& game);

  // Messages for a freshly connected mirv script (switches, x-ray colours).
  std::vector<std::string> on_mirv_connected(const GameView& game);

  // A kill forwarded by the mirv script (the enriched player_death data).
  void on_kill(const Json& death, const GameView& game);

  const Json& settings() const { return settings_; }

 private:
  FeatureReply aware(const FeatureRequest& req, const GameView& game);
  FeatureReply ao2(const FeatureRequest& req, const GameView& game);
  FeatureReply cinematics(const FeatureRequest& req, const GameView& game);
  FeatureReply xray(const FeatureRequest& req, const GameView& game);
  FeatureReply cameras(const FeatureRequest& req);

  // Lays a partial record over settings_[section], checks it, saves it, answers the record.
  FeatureReply put_section(const std::string& section, std::string_view body);
  mokrel::Status save();
  mokrel::Status store_blob(const std::string& name, std::string_view bytes);
  bool blob_exists(const std::string& name) const;
  Json xray_record(const GameView& game) const;
  Json xray_effective() const;
  std::vector<std::string> xray_apply(const GameView& game, bool only_when_enabled);

  std::filesystem::path store_dir_;
  std::filesystem::path huds_root_;
  std::filesystem::path dll_path_;
  Json settings_;
  Json camera_session_;  // kept in memory only: it carries the relay's room token
  std::optional<std::int64_t> xray_applied_at_;
  bool aware_model_ = false, ao2_model_ = false;
  Replays replays_;
};

}  // namespace tavrel
