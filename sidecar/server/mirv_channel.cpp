#include "server/mirv_channel.hpp"

#include <cstdio>

#include "serverkit/network_json.hpp"

namespace tavrel {

MirvChannel::MirvChannel(Features& features, StatsRecorder& stats, Clock now_ms,
                         GameViewSource game)
    : features_(features), stats_(stats), now_ms_(std::move(now_ms)), game_(std::move(game)) {}

void MirvChannel::send(const std::vector<std::string>& messages) {
  if (!conn_) return;
  for (const auto& m : messages) conn_->send(std::make_shared<const std::string>(m));
}

void MirvChannel::on_message(const std::string& text) {
  auto j = serverkit::parse_network_json(text);
  if (!j.is_object() || !j.contains("eventName") || !j["eventName"].is_string()) {
    ++dropped_;
    return;
  }
  ++events_;
  const std::string& name = j["eventName"].get_ref<const std::string&>();
  Json values = j.contains("values") && j["values"].is_array() ? j["values"] : Json::array();
  if (name == "ao2ev") last_ao2_events_ = now_ms_();
  if (name == "statsev" || name == "statssnap") stats_.on_mirv(name, values);
  if (name == "onGameEvent" && values.size() >= 3 && values[2].is_string()) {
    auto death = serverkit::parse_network_json(values[2].get<std::string>());
    if (death.is_object()) features_.on_kill(death, game_());
  }
}

void MirvChannel::on_open(const serverkit::WsConnection::Ptr& c) {
  // A new script connection takes over from an older one.
  if (conn_ && conn_ != c) conn_->close();
  conn_ = c;
  connected_at_ = now_ms_();
  last_ao2_events_ = 0;
  std::printf("mirv script connected\n");
  send(features_.on_mirv_connected(game_()));
  send({mirv_message("stats", Json::array({true}))});  // the statistics events and snapshots
}

void MirvChannel::on_close(const serverkit::WsConnection::Ptr& c) {
  if (conn_ != c) return;
  conn_.reset();
  features_.on_mirv_closed();
  std::printf("mirv script disconnected\n");
}

Json MirvChannel::status() const {
  return {{"connected", conn_ != nullptr}, {"events", events_}, {"dropped", dropped_}};
}

}  // namespace tavrel
