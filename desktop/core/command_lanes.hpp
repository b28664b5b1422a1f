// Runs the page's native commands. A call reaches `handle` on the host's command thread and
// its body runs there, one at a time in order of arrival, unless its row names a lane: then
// it runs on that lane's own thread, in order with the other calls of the same lane. A long
// body on a lane (a HUD import) holds up neither the window nor the other commands.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/command_thread.hpp"
#include "core/dispatcher.hpp"

namespace mokrel {

class CommandLanes {
 public:
  // `app` is handed to the bodies (null in unit tests).
  CommandLanes(std::shared_ptr<const Dispatcher> dispatcher, host::App* app);
  ~CommandLanes();  // stops
  CommandLanes(const CommandLanes&) = delete;
  CommandLanes& operator=(const CommandLanes&) = delete;

  // Answers the call, or hands it with its reply to its lane, which answers it later.
  void handle(host::Invocation inv, host::Reply& reply);
  // Takes no more work; calls still queued on a lane are rejected as dropped. A body that is
  // running finishes on its own.
  void stop();

 private:
  std::shared_ptr<const Dispatcher> dispatcher_;
  host::App* app_;
  std::map<std::string, std::unique_ptr<host::CommandThread>, std::less<>> lanes_;
};

}  // namespace mokrel
