// The GTK/WebKit side of App, shared by its files: the windows it holds and the state behind
// App. Every member is the main thread's. Which file holds what:
//   app_gtk.cpp          App itself: start, main loop, exit, post, emit, timers
//   window_gtk.cpp       windows: create, close, the monitor, the words of a page given up
//   webview_gtk.cpp      web views: bridge injection, page messages and replies, the
//                        navigation lock, the reload after the web process ended
//   web_context_gtk.cpp  the one web context: storage, schemes, downloads, automation
//   schemes_gtk.cpp      app:// and asset:// requests, binary uploads
//   drops_gtk.cpp        files dropped on a view
//   core_ops_gtk.cpp     the operations every app page has (app facts, its own window)
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dropped_paths.hpp"
#include "host/app.hpp"
#include "host/command_thread.hpp"
#include "ipc.hpp"
#include "page_reload.hpp"
#include "pending_uploads.hpp"

namespace host {

struct Window {
  std::string label;
  std::string start_url;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  bool app_page = false;
  bool click_through = false;
  // The drag whose drop the web view took, and the files the last drag's data named; a
  // drag's data may come before its drop (while it hovers) or after it.
  GdkDragContext* dropped = nullptr;
  GdkDragContext* offered = nullptr;
  LocalDrop offered_files;
  PageEnds page_ends;  // its web process's ends, for the reloads after them
  // Its page was given up: the window shows the host's own words in place of the view, which
  // no script reaches any more.
  bool given_up = false;
};

struct App::Impl {
  // Messages at least this long go through the byte-array extractor first.
  static constexpr size_t kLargeMessage = 64 * 1024;
  // Calls from pages named in the start trace; later ones are not the start's.
  static constexpr int kTracedCalls = 40;
  int traced_calls = 0;
  App* self = nullptr;
  AppConfig cfg;
  bool display_ok = false;
  std::string key;  // the session's bridge key, random
  WebKitWebContext* ctx = nullptr;
  std::map<std::string, Window> windows;
  std::string main_label;
  std::map<std::string, PluginOp> plugin_ops;
  std::vector<std::function<void(RunEvent)>> run_listeners;
  std::vector<std::pair<std::string, PathHandler>> app_paths;
  std::vector<std::function<void(const std::string&)>> page_gone_listeners;
  PendingUploads uploads;
  guint upload_expiry = 0;  // timer source dropping unclaimed uploads
  DroppedPaths drops;
  guint drop_expiry = 0;  // timer source dropping untaken drops and answering waits
  GCancellable* reads_cancel = g_cancellable_new();  // upload bodies being read
  int exit_code = 0;
  bool quitting = false;
  bool loop_running = false;

  CommandThread commands;

  // app_gtk.cpp
  IpcPolicy policy() const;
  void fire(RunEvent e);
  void page_gone(const std::string& window);
  void request_exit(int code);
  Window* find_by_view(WebKitWebView* v);
  // Runs `expire` when `due` comes (and again for what it says is due next), on a timer held
  // in `source`; one already armed stays.
  void arm_expiry(guint& source, std::optional<std::chrono::steady_clock::time_point> due,
                  std::function<std::optional<std::chrono::steady_clock::time_point>()> expire);
  // Unclaimed uploads are dropped once their time is up, even when no further call comes.
  void arm_upload_expiry(std::optional<PendingUploads::Clock::time_point> due);

  // webview_gtk.cpp
  // The web view of a new window, with the bridge and its handlers when it shows an app page.
  WebKitWebView* make_view(const WindowOptions& o, bool app_page);
  // Runs `body` in the view's page as a function of the named `args` (a floating vardict,
  // consumed).
  void call(WebKitWebView* view, const char* body, GVariant* args);
  static GVariant* arguments(std::initializer_list<std::pair<const char*, GVariant*>> values);
  // The text as a string value, bytes that are not UTF-8 replaced by U+FFFD.
  static GVariant* text_value(const std::string& text);
  void send_reply(const std::string& label, double id, bool ok, const std::string& json);
  Reply make_reply(const std::string& label, double id);
  void on_message(WebKitWebView* view, std::string text);
  // Its web process ended: said on the log, and the page loaded again into its screen.
  void on_page_ended(WebKitWebView* view, PageEnd end);

  // window_gtk.cpp
  // A page given up: the window says so in the operator's language in place of the dead view,
  // with a button that quits the program (on a bare X server nothing else closes the window).
  void show_given_up(Window& w);

  // drops_gtk.cpp
  // Hands the files of each drop on an app page's view to the drop store.
  void watch_drops(WebKitWebView* view);
  // A request's short wait may be due before what the timer was armed for: it is armed anew.
  void arm_drop_expiry();
  // The data of a drag over the view, before the view's own handler sees it: a URI list's
  // local files are kept for the drag, and handed to the store once the drag has dropped.
  void drag_data(WebKitWebView* view, GdkDragContext* ctx, GtkSelectionData* sel);
  void drag_dropped(WebKitWebView* view, GdkDragContext* ctx);
  // Every drop replaces what an earlier one left, also a drop with no local file (a link):
  // a zone gets the files of its own drop, or none.
  void hand_over(Window& w);

  // schemes_gtk.cpp
  static void respond(WebKitURISchemeRequest* req, int status, const std::string& mime,
                      std::string body,
                      const std::vector<std::pair<std::string, std::string>>& headers);
  // An upload's body is read while the main loop goes on; the POST is answered once the
  // bytes wait for their message (the bridge sends the message after every answer). A failed
  // read is answered 500, and the bridge then sends the bytes inside the message instead.
  void receive_upload(WebKitURISchemeRequest* req, const std::string& window,
                      const std::string& id_key);
  void finish_upload(WebKitURISchemeRequest* req, PendingUploads::Ticket ticket,
                     std::vector<uint8_t> bytes);
  static size_t declared_length(WebKitURISchemeRequest* req);
  void serve_app(WebKitURISchemeRequest* req);
  // A plugin's app path; false when no plugin serves `path`.
  bool serve_plugin_path(WebKitURISchemeRequest* req, const std::string& path);
  void serve_asset(WebKitURISchemeRequest* req);

  // web_context_gtk.cpp
  void setup_context();
};

// Operations every app page has: facts about the application and its own window
// (core_ops_gtk.cpp).
void add_core_ops(App& app, App::Impl& impl);

}  // namespace host
