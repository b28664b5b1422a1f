/*
 * Registers the read-only file operations and runs them on a worker thread. All handlers share one
 * state, so requests are served one at a time in the order posted, and each reply is answered from
 * the worker.
 */
#include "host/app.hpp"
#include "plugins/common/reply_util.hpp"
#include "plugins/common/worker.hpp"
#include "plugins/fs/fs_scope.hpp"
#include "plugins/registrations.hpp"

namespace host::plugins {

void register_fs_plugin(App& app, std::vector<std::filesystem::path> roots) {
  struct State {
    explicit State(std::vector<std::filesystem::path> r) : scope(std::move(r)) {}
    FsScope scope;
    Worker worker;  // file reads never hold the main thread
  };
  auto state = std::make_shared<State>(std::move(roots));
  for (const char* op :
       {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines"}) {
    app.add_plugin_op("fs", op, [state, op = std::string(op)](const Invocation& inv, Reply reply) {
      auto r = share(std::move(reply));
      // The arguments are copied because the job can run after this handler has returned.
      state->worker.post(
          [state, op, args = inv.args, r] { answer(*r, state->scope.run(op, args)); });
    });
  }
}

}  // namespace host::plugins
