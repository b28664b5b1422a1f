/*
 * Registers the page's exit and restart operations, which both answer the page before they end the
 * application. Restart only sets a flag here; the new program starts during process exit.
 */
#include "host/app.hpp"
#include "platform/folders.hpp"
#include "plugins/registrations.hpp"
#include "plugins/process/process_restart.hpp"

namespace host::plugins {

void register_process_plugin(App& app) {
  set_restart_command(mokrel::platform::executable_path(), read_cmdline());
  app.add_plugin_op("process", "exit", [&app](const Invocation& inv, Reply reply) {
    int code = 0;
    // A missing or non-integer code, such as "3" or 2.5, leaves the exit code at 0.
    if (inv.args.is_object() && inv.args.contains("code") && inv.args["code"].is_number_integer())
      code = inv.args["code"].get<int>();
    reply.resolve(nullptr);
    app.exit(code);
  });
  app.add_plugin_op("process", "restart", [&app](const Invocation&, Reply reply) {
    request_restart();
    reply.resolve(nullptr);
    app.exit(0);
  });
}

}  // namespace host::plugins
