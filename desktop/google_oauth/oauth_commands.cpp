#include "google_oauth/oauth_commands.hpp"

#include "google_oauth/oauth_listener.hpp"
#include "host/app.hpp"
#include "app/dispatcher.hpp"

namespace mokrel {

void add_oauth_commands(Dispatcher& d) {
  d.add({"start_google_oauth_listener", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
           host::App* app = ctx.app;
           EventEmitter emit;
           if (app != nullptr)
             emit = [app](const std::string& event, const Json& payload) {
               app->emit(event, payload);
             };
           auto url = start_google_oauth_listener(std::move(emit));
           if (!url) return std::move(url).take_error();
           return Json(std::move(url).value());
         }});
}

}  // namespace mokrel
