/*
 * Connects the dialog operations to the GTK dialogs. Each handler parses the arguments and rejects
 * at once if they are wrong; otherwise it returns while the dialog is still open, and the dialog's
 * callback resolves the reply later.
 */
#include "host/app.hpp"
#include "plugins/common/reply_util.hpp"
#include "plugins/dialog/dialog_gtk.hpp"
#include "plugins/registrations.hpp"

namespace host::plugins {
namespace {

void file_op(bool save, const Invocation& inv, Reply reply) {
  auto req = parse_file_dialog(inv.args, save);
  if (!req) return reply.reject(req.error());
  // Moved after the reject above, which still needs it; the callback then keeps the reply alive.
  auto r = share(std::move(reply));
  show_file_dialog(*req, [r](Json answer_value) { r->resolve(answer_value); });
}

}  // namespace

// Plugin operations run on the main thread, where GTK dialogs must be made.
void register_dialog_plugin(App& app) {
  app.add_plugin_op("dialog", "open", [](const Invocation& inv, Reply reply) {
    file_op(false, inv, std::move(reply));
  });
  app.add_plugin_op("dialog", "save", [](const Invocation& inv, Reply reply) {
    file_op(true, inv, std::move(reply));
  });
  app.add_plugin_op("dialog", "message", [](const Invocation& inv, Reply reply) {
    auto req = parse_message(inv.args);
    if (!req) return reply.reject(req.error());
    auto r = share(std::move(reply));
    show_message(*req, [r](bool yes) { r->resolve(yes); });
  });
}

}  // namespace host::plugins
