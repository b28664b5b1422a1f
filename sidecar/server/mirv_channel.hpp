// The mirv script's WebSocket (/mirv): the one script connection (a newer one takes over from
// an older one), what it sends (game events and snapshots for the statistics, kills for the
// features) and what goes to it (switches, camera and console commands).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "features/features.hpp"
#include "serverkit/connections.hpp"
#include "serverkit/ws_connection.hpp"
#include "stats/stats_recorder.hpp"

namespace tavrel {

class MirvChannel {
 public:
  using Clock = std::function<std::int64_t()>;       // ms since the epoch
  using GameViewSource = std::function<GameView()>;  // the game as the server sees it now

  MirvChannel(Features& features, StatsRecorder& stats, Clock now_ms, GameViewSource game);

  // The handlers of the script's connection.
  void on_open(const serverkit::WsConnection::Ptr& c);
  void on_message(const std::string& text);
  void on_close(const serverkit::WsConnection::Ptr& c);

  // Sends to the script, when one is connected.
  void send(const std::vector<std::string>& messages);

  bool connected() const { return conn_ != nullptr; }
  std::int64_t connected_at_ms() const { return connected_at_; }
  std::int64_t last_ao2_events_ms() const { return last_ao2_events_; }  // 0: none yet
  // For /status: connected, events, dropped.
  mokrel::Json status() const;
  // The route's own connections: one script, and room for its reconnects.
  serverkit::ConnectionSlots& slots() { return *slots_; }

 private:
  Features& features_;
  StatsRecorder& stats_;
  Clock now_ms_;
  GameViewSource game_;
  std::shared_ptr<serverkit::ConnectionSlots> slots_ = serverkit::ConnectionSlots::make(4);
  serverkit::WsConnection::Ptr conn_;
  std::int64_t connected_at_ = 0;
  std::int64_t last_ao2_events_ = 0;
  std::uint64_t events_ = 0, dropped_ = 0;  // dropped: not an event, or nested too deep
};

}  // namespace tavrel
