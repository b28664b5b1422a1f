// The feature endpoints (/aware, /ao2, /cinematics, /xray, /cameras, /replays): settings
// records kept in one JSON file under the data folder, status records derived from what
// the server has seen of the game, and the engines fed from the game's three channels. The
// observer, cinematics and x-ray members live in feature_engines.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/cinematics.hpp"
#include "features/feature_api.hpp"
#include "observers/observer_ao2.hpp"
#include "observers/observer_classic.hpp"
#include "game/reader_prepare.hpp"
#include "features/replays.hpp"
#include "base/result.hpp"
#include "features/xray.hpp"
#include "platform/set_aside.hpp"

namespace tavrel {

// A mirv message {eventName, values}.
std::string mirv_message(std::string_view event_name, const Json& values);

class Features {
 public:
  // `store_dir` holds settings.json, models and packs; empty keeps everything in memory.
  // `huds_root` is the data folder's huds; `dll_path` where the memory reader lies;
  // `offsets_sources` where its offsets may come from, the first that exists.
  Features(std::filesystem::path store_dir, std::filesystem::path huds_root,
           std::filesystem::path dll_path, std::vector<std::filesystem::path> offsets_sources = {});

  // Reads the stored settings; a missing file keeps the defaults. A broken one is renamed
  // to settings.json.broken and reported; the defaults stay in force. Then the state a run
  // before left: the camera session and the replays' output.
  mokrel::Status load();

  // The feature routes, for the server's table: each engine's rows, one for each path and
  // method it takes, with their policies. They call this object, which outlives them.
  std::vector<FeatureRoute> routes();

  // At start: a reader prepared by an earlier run (its game may still be running) reads its
  // offsets again before it reconnects, so it finds this run's port and secret there, unless
  // another sidecar holds the file; a write of it that a kill cut short is cleared. Gives
  // what to log, if anything.
  std::optional<std::string> follow_prepared_reader(const GameView& game);

  // Messages for a freshly connected mirv script (switches, x-ray colours).
  std::vector<std::string> on_mirv_connected(const GameView& game);

  // A kill forwarded by the mirv script (the enriched player_death data).
  void on_kill(const Json& death, const GameView& game);

  // An accepted game-state post (its body): feeds the classic and cinematics engines.
  // Returns the messages for the script's socket (camera switches).
  std::vector<std::string> on_gsi_post(std::string_view body, const GameView& game);
  // Whether on_gsi_post has an engine to feed; when not, a post needs no game view.
  bool reads_gsi_posts() const { return classic_reads_posts() || cinematics_reads_posts(); }
  // A memory-reader message (ticks and rosters): feeds the ao2 engine. Returns messages as above.
  std::vector<std::string> on_harvester_line(const HarvesterMessage& m, const GameView& game);
  // The script disconnected: the engines no longer know where the camera is.
  void on_mirv_closed();

  const Json& settings() const { return settings_; }
  // The stored files `load` could not read and renamed aside, in the order it met them.
  const std::vector<mokrel::platform::KeptAside>& kept_aside() const { return kept_aside_; }

 private:
  bool classic_reads_posts() const;
  bool cinematics_reads_posts() const;
  // Each engine's rows (/aware, /ao2, /cinematics, /xray, /cameras, /replays).
  std::vector<FeatureRoute> aware_routes();
  std::vector<FeatureRoute> ao2_routes();
  std::vector<FeatureRoute> cinematics_routes();
  std::vector<FeatureRoute> xray_routes();
  std::vector<FeatureRoute> cameras_routes();
  std::vector<FeatureRoute> replays_routes();

  // Lays a partial record over settings_[section], checks it, saves it, answers the record.
  FeatureReply put_section(const std::string& section, std::string_view body);
  mokrel::Status load_settings();
  mokrel::Status load_state();
  // A state file of a run before: nullopt when there is none; a broken one is set aside
  // (<name>.broken), named in `problem` and reported as lost.
  std::optional<Json> read_state(const char* name, bool& lost, std::string& problem);
  // Writes replays.json when the output state changed; the failure is returned (and logged).
  mokrel::Status store_replays_output(const Json& before);
  mokrel::Status save();
  mokrel::Status store_blob(const std::string& name, std::string_view bytes);
  bool blob_exists(const std::string& name) const;
  Json xray_record(const GameView& game) const;
  std::vector<std::string> xray_apply(const GameView& game, bool only_when_enabled);
  FeatureReply load_model(const char* engine, const FeatureRequest& req);
  void load_models();
  void load_packs();
  CinematicsInputs cinematics_inputs(const GameView& game) const;
  // Sends a decided switch when the script is connected; true when it went out.
  bool send_switch(const CameraSwitch& s, const GameView& game, std::vector<std::string>& out);

  std::filesystem::path store_dir_;
  std::filesystem::path huds_root_;
  ReaderFile reader_file_;
  std::vector<std::filesystem::path> offsets_sources_;
  Json settings_;
  // Kept in cameras.json (readable by the user only, as the settings are: it carries the
  // relay's room token), so a restart keeps the room and every player's link.
  Json camera_session_;
  std::string camera_restore_;  // after a restart: "kept" or "lost"; empty once changed
  std::optional<std::int64_t> xray_applied_at_;
  bool aware_model_ = false, ao2_model_ = false;
  Json aware_model_error_ = nullptr, ao2_model_error_ = nullptr;
  std::string aware_model_code_, ao2_model_code_;  // the code of the model error beside it
  ClassicObserver classic_;
  Ao2Observer ao2_;
  CinematicsEngine cinematics_;
  std::map<std::string, CinematicsPack> packs_;  // by short map id, as installed
  Replays replays_;
  std::vector<mokrel::platform::KeptAside> kept_aside_;
};

}  // namespace tavrel
