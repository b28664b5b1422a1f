#include "host/app.hpp"
#include "plugins/common/reply_util.hpp"
#include "plugins/registrations.hpp"
#include "plugins/store/store_service.hpp"

namespace host::plugins {

void register_store_plugin(App& app) {
  // Resolved once: queued work never reaches back into the application while it shuts down.
  auto dir = app.app_data_dir();
  auto service = std::make_shared<StoreService>([dir] { return dir; });
  for (const char* op : {"load", "get", "set", "delete", "has", "keys", "values", "entries",
                         "length", "clear", "reset", "save", "reload", "set_aside"}) {
    app.add_plugin_op(
        "store", op, [service, op = std::string(op)](const Invocation& inv, Reply reply) {
          auto r = share(std::move(reply));
          service->call(op, inv.args, [r](mokrel::Result<Json> result) { answer(*r, result); });
        });
  }
}

}  // namespace host::plugins
