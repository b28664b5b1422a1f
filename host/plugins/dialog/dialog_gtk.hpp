// Native dialogs on GTK. Call on the main thread; each returns at once and answers through
// `done` (on the main thread) when the operator closes the dialog.
#pragma once

#include <functional>

#include "host/json.hpp"
#include "plugins/dialog/dialog_request.hpp"

namespace host::plugins {

void show_file_dialog(const FileDialogRequest& req, std::function<void(Json)> done);
void show_message(const MessageRequest& req, std::function<void(bool affirmative)> done);

}  // namespace host::plugins
