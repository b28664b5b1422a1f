/*
 * Connects the updater service to the app: it fills the settings from build-time values and the
 * app's version, then registers four operations that pass their arguments to one shared service
 * and its result to the caller.
 */
#include "host/app.hpp"
#include "platform/folders.hpp"
#include "plugins/common/reply_util.hpp"
#include "plugins/registrations.hpp"
#include "plugins/updater/updater_service.hpp"

namespace host::plugins {

void register_updater_plugin(App& app) {
  UpdaterSettings settings;
  settings.endpoint = MOKREL_UPDATER_ENDPOINT_VALUE;
  settings.public_key = MOKREL_UPDATER_PUBKEY_VALUE;
  settings.current_version = app.config().version;
  // Taken now: after an install replaced the file, /proc/self/exe names the old, deleted one.
  settings.executable = mokrel::platform::executable_path();
  // Each handler holds a shared pointer to this service, so an rid from check is known to the
  // later operations. The callback keeps app by reference, so app must outlive the service.
  auto service = std::make_shared<UpdaterService>(
      std::move(settings),
      [&app](const std::string& event, const Json& payload) { app.emit(event, payload); });
  for (const char* op : {"check", "download", "install", "download_and_install"}) {
    app.add_plugin_op(
        "updater", op, [service, op = std::string(op)](const Invocation& inv, Reply reply) {
          auto r = share(std::move(reply));
          service->call(op, inv.args, [r](mokrel::Result<Json> result) { answer(*r, result); });
        });
  }
}

}  // namespace host::plugins
