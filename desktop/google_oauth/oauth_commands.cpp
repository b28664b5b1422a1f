#include "google_oauth/oauth_commands.hpp"

#include "google_oauth/oauth_listener.hpp"
#include "host/app.hpp"
#include "core/dispatcher.hpp"

namespace mokrel {

void add_oauth_commands(Dispatcher& d) {
  // `page`: the texts of the page the browser shows afterwards, in the operator's language.
  d.add({"start_google_oauth_listener",
         {arg::opt_json("page")},
         [](const Args& a, CommandContext& ctx) {
           host::App* app = ctx.app;
           EventEmitter emit;
           if (app != nullptr)
             emit = [app](const std::string& event, const Json& payload) {
               app->emit(event, payload);
             };
           ListenerOptions opts;
           opts.page = listener_page_from(a.json(0));
           return start_google_oauth_listener(std::move(emit), std::move(opts));
         }});
}

}  // namespace mokrel
