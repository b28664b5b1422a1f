/*
 * Turns the page's JSON arguments into typed requests and the operator's choice back into JSON,
 * without touching GTK. Parsing stops at the first wrong argument and returns its error, so a
 * request is either complete or absent. Text arguments that are missing or null take a default,
 * while ones of another type are errors.
 */
#include "plugins/dialog/dialog_request.hpp"

#include <cctype>

#include "plugins/common/args.hpp"

namespace host::plugins {

mokrel::Result<FileDialogRequest> parse_file_dialog(const Json& args, bool save) {
  FileDialogRequest r;
  r.save = save;
  auto title = opt_text_arg(args, "title");
  if (!title) return std::move(title).take_error();
  r.title = title->value_or(save ? "Save" : "Open");
  auto def = opt_text_arg(args, "defaultPath");
  if (!def) return std::move(def).take_error();
  r.default_path = *def;
  // Saving leaves both flags false even if the page sends them. When opening, a flag that is not a
  // boolean counts as false and is no error.
  if (!save) {
    r.directory = flag_arg(args, "directory");
    r.multiple = flag_arg(args, "multiple");
  }
  const Json& filters = member(args, "filters");
  if (!filters.is_null()) {
    if (!filters.is_array()) return mokrel::err("argument filters must be a list");
    for (const auto& f : filters) {
      FileFilter ff;
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
        return mokrel::err("a filter needs a name");
      ff.name = f["name"].get<std::string>();
      // A missing list comes back as null, so the array check below covers that case too.
      const Json& exts = member(f, "extensions");
      if (!exts.is_array()) return mokrel::err("a filter needs a list of extensions");
      for (const auto& e : exts) {
        if (!e.is_string()) return mokrel::err("a filter's extensions must be texts");
        std::string ext = e.get<std::string>();
        // Only one leading dot goes: ".zip" becomes "zip" and ".tar.gz" becomes "tar.gz".
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        ff.extensions.push_back(ext);
      }
      r.filters.push_back(std::move(ff));
    }
  }
  return r;
}

mokrel::Result<MessageRequest> parse_message(const Json& args) {
  MessageRequest r;
  auto msg = text_arg(args, "message");
  if (!msg) return std::move(msg).take_error();
  r.message = *msg;
  auto title = opt_text_arg(args, "title");
  if (!title) return std::move(title).take_error();
  r.title = title->value_or("mokrel");
  auto kind = opt_text_arg(args, "kind");
  if (!kind) return std::move(kind).take_error();
  // Kinds and buttons are matched exactly, including letter case, so "Warning" is an unknown kind.
  std::string k = kind->value_or("info");
  if (k == "info")
    r.kind = MessageKind::Info;
  else if (k == "warning")
    r.kind = MessageKind::Warning;
  else if (k == "error")
    r.kind = MessageKind::Error;
  else
    return mokrel::err("unknown message kind: " + k);
  auto buttons = opt_text_arg(args, "buttons");
  if (!buttons) return std::move(buttons).take_error();
  std::string b = buttons->value_or("Ok");
  if (b == "Ok")
    r.buttons = MessageButtons::Ok;
  else if (b == "OkCancel")
    r.buttons = MessageButtons::OkCancel;
  else if (b == "YesNo")
    r.buttons = MessageButtons::YesNo;
  else
    return mokrel::err("unknown message buttons: " + b);
  return r;
}

std::string extension_pattern(const std::string& ext) {
  // An empty extension means any file, since "*." would match just names ending in a dot.
  if (ext == "*" || ext.empty()) return "*";
  std::string out = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Json file_dialog_answer(const FileDialogRequest& req, const std::vector<std::string>& chosen,
                        bool accepted) {
  if (!accepted || chosen.empty()) return nullptr;
  // A multiple request gets a list even for one path, so the page can rely on the shape it asked
  // for.
  if (req.multiple) return Json(chosen);
  return Json(chosen.front());
}

}  // namespace host::plugins
