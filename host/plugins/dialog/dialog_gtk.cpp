/*
 * Builds GTK 3 dialogs from parsed requests and shows them without blocking. Each dialog gets a
 * heap-allocated job holding the caller's callback, passed to GTK as the signal's user data. The
 * response handler calls the callback, then frees the job and releases the dialog, so both live
 * exactly until the operator answers.
 */
#include "plugins/dialog/dialog_gtk.hpp"

#include <gtk/gtk.h>

#include <filesystem>

namespace host::plugins {
namespace {

// Holds a copy of the request, because the caller's one may be gone by the time the operator
// answers.
struct FileJob {
  FileDialogRequest req;
  std::function<void(Json)> done;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<FileJob*>(data);
  std::vector<std::string> chosen;
  bool accepted = response == GTK_RESPONSE_ACCEPT;
  if (accepted) {
    // The caller owns both the list and each string in it, hence the two kinds of free below.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f != nullptr; f = f->next) {
      chosen.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  job->done(file_dialog_answer(job->req, chosen, accepted));
  delete job;
  // Drops the reference that gtk_file_chooser_native_new returned; nothing else here keeps the
  // native dialog alive while it is shown.
  g_object_unref(dialog);
}

struct MessageJob {
  std::function<void(bool)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<MessageJob*>(data);
  // Cancel, No and closing the window all count as false.
  job->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  delete job;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_file_dialog(const FileDialogRequest& req, std::function<void(Json)> done) {
  GtkFileChooserAction action = req.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : req.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      req.title.c_str(), nullptr, action, req.save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // Several files can be chosen for opening but not for saving, whatever the request says.
  gtk_file_chooser_set_select_multiple(chooser, req.multiple && !req.save);
  if (req.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (req.default_path) {
    std::filesystem::path p(*req.default_path);
    std::error_code ec;
    // An existing folder is opened as it is. Otherwise the path is split: "/home/u/a.zip" opens
    // /home/u if that exists and, when saving, suggests "a.zip". A bare "a.zip" has no parent, so
    // it just sets the name.
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (req.save && p.has_filename())
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  if (!req.directory) {
    for (const auto& f : req.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions)
        gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
      // The chooser takes over the new filter's floating reference, so it is not released here.
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  auto* job = new FileJob{req, std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(on_file_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show_message(const MessageRequest& req, std::function<void(bool)> done) {
  GtkMessageType type = req.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                        : req.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                                                         : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = req.buttons == MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                           : req.buttons == MessageButtons::YesNo  ? GTK_BUTTONS_YES_NO
                                                                   : GTK_BUTTONS_OK;
  // The message goes through "%s" because GTK reads this argument as a printf format, and a '%' in
  // the text would otherwise be taken as a directive.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", req.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), req.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  auto* job = new MessageJob{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), job);
  gtk_widget_show(dialog);
}

}  // namespace host::plugins
