#include "plugins/registrations.hpp"
#include "plugins/common/reply_util.hpp"
#include "plugins/sql/sql_service.hpp"

#include "host/app.hpp"

namespace host::plugins {

std::shared_ptr<SqlService> register_sql_plugin(App& app, MigrationSets migrations) {
  // Resolved once: queued work never reaches back into the application while it shuts down.
  auto dir = app.app_data_dir();
  auto service = std::make_shared<SqlService>([dir] { return dir; }, std::move(migrations));
  for (const char* op : {"load", "execute", "select", "batch", "close"}) {
    app.add_plugin_op(
        "sql", op, [service, op = std::string(op)](const Invocation& inv, Reply reply) {
          auto r = share(std::move(reply));
          service->call(op, inv.args, [r](Result<Json> result) { answer(*r, result); });
        });
  }
  return service;
}

}  // namespace host::plugins
