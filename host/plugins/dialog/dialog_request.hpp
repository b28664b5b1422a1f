// The dialog plugin's requests, read from the page's arguments, and its answers. The dialogs
// themselves are in dialog_gtk.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host::plugins {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "zip"
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::optional<std::string> default_path;  // a folder, or a file (its folder and name)
  bool directory = false;                   // open only
  bool multiple = false;                    // open only
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageRequest {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
};

// open {title?, defaultPath?, directory?, multiple?, filters?: [{name, extensions}]}
// save {title?, defaultPath?, filters?}
mokrel::Result<FileDialogRequest> parse_file_dialog(const Json& args, bool save);
// message {message, title?, kind?: "info"|"warning"|"error", buttons?: "Ok"|"OkCancel"|"YesNo"}
mokrel::Result<MessageRequest> parse_message(const Json& args);

// A file-name pattern matching the extension in any letter case: "zip" → "*.[zZ][iI][pP]".
std::string extension_pattern(const std::string& ext);

// The answer for the chosen paths: null when cancelled; one path, or a list when multiple.
Json file_dialog_answer(const FileDialogRequest& req, const std::vector<std::string>& chosen,
                        bool accepted);

}  // namespace host::plugins
