#include "host/app.hpp"
#include "plugins/common/args.hpp"
#include "plugins/opener/url_open.hpp"
#include "plugins/registrations.hpp"

namespace host::plugins {
namespace {

void open_op(const char* key, const Invocation& inv, Reply reply) {
  auto url = text_arg(inv.args, key);
  if (!url) return reply.reject(url.error());
  // Starting the detached launcher is only a fork; it does not wait for the browser.
  auto st = open_url(*url);
  if (!st) return reply.reject(st.error());
  reply.resolve(nullptr);
}

}  // namespace

void register_shell_plugin(App& app) {
  app.add_plugin_op("shell", "open", [](const Invocation& inv, Reply reply) {
    open_op("path", inv, std::move(reply));
  });
  app.add_plugin_op("opener", "open_url", [](const Invocation& inv, Reply reply) {
    open_op("url", inv, std::move(reply));
  });
}

}  // namespace host::plugins
