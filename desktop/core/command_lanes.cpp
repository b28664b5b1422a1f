/*
 * Runs each command on the calling thread or on its lane's thread and turns the outcome into the
 * reply. The lanes are created once, from the table as it is at construction.
 */
#include "core/command_lanes.hpp"

namespace mokrel {
namespace {

void answer(const Dispatcher& d, host::App* app, host::Invocation& inv, host::Reply& reply) {
  CommandContext ctx{app};
  auto r = d.dispatch(
      {.name = inv.cmd, .args = inv.args, .blobs = &inv.blobs, .raw_payload = inv.raw_payload},
      ctx);
  if (r)
    reply.resolve(*r);
  else
    reply.reject(r.failure());
}

}  // namespace

CommandLanes::CommandLanes(std::shared_ptr<const Dispatcher> dispatcher, host::App* app)
    : dispatcher_(std::move(dispatcher)), app_(app) {
  for (const auto& name : dispatcher_->lanes()) {
    auto lane = std::make_unique<host::CommandThread>();
    // The lane's thread may outlive this object: it holds the table itself.
    lane->set_handler([d = dispatcher_, app](host::Invocation inv, host::Reply& reply) {
      answer(*d, app, inv, reply);
    });
    lanes_.emplace(name, std::move(lane));
  }
}

CommandLanes::~CommandLanes() { stop(); }

void CommandLanes::handle(host::Invocation inv, host::Reply& reply) {
  // A command without a lane, or an unknown one, yields an empty name, which lanes() never lists.
  // It is answered right here, the unknown one with the dispatcher's error.
  auto lane = lanes_.find(dispatcher_->lane(inv.cmd));
  if (lane == lanes_.end()) return answer(*dispatcher_, app_, inv, reply);
  lane->second->push(std::move(inv), std::move(reply));
}

void CommandLanes::stop() {
  for (auto& [name, lane] : lanes_) lane->stop();
}

}  // namespace mokrel
