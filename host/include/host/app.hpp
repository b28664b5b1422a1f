// The desktop application: main loop, windows, events to pages, the command thread and the
// plugin table. One App exists per process; every GTK/WebKit object lives on its main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.hpp"
#include "host/reply.hpp"
#include "base/result.hpp"

namespace host {

using mokrel::Result;
using mokrel::Status;

struct Size {
  int width = 0;
  int height = 0;
};

struct WindowOptions {
  std::string label;
  std::string url;  // app://localhost/... or an external http(s) URL
  std::string title;
  Size size{800, 600};
  bool size_is_physical = false;  // size given in device pixels (divided by the scale factor)
  std::optional<Size> min_size;
  std::optional<std::pair<int, int>> position;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool focus_on_show = true;
  bool taskbar = true;
  bool shadow = true;           // X11 draws none for undecorated windows either way
  bool click_through = false;   // empty input shape once realised
  bool gpu_compositing = true;  // false: the page is drawn in software (less memory, faster start)
  // "#rrggbb": what the window and its web view show before the page paints (the toolkit's grey
  // and the web view's white otherwise). Ignored for a transparent window.
  std::string background;
};

// One call from a page: a native command or a plugin operation ("plugin:<name>|<op>").
struct Invocation {
  std::string window;  // label of the calling window
  std::string cmd;
  Json args = Json::object();
  // Byte arguments that arrived on the binary path, by argument key.
  std::map<std::string, std::vector<uint8_t>> blobs;
  // The whole payload was raw bytes rather than a JSON object.
  bool raw_payload = false;
};

// Handles native commands; runs on the one command thread, in order of arrival. The handler
// answers `reply` (or moves it on to answer later); a call it leaves unanswered rejects, and
// one whose body throws is rejected with the exception's text.
using CommandHandler = std::function<void(Invocation, Reply&)>;
// Handles one plugin operation; runs on the main thread and must not block
// (blocking plugins hand the work to their own worker and answer later).
using PluginOp = std::function<void(const Invocation&, Reply)>;

// The answer to one request for an app path of a plugin's (see App::add_app_path): a status,
// a content type, the body and extra headers. Callable once, from any thread; an answer
// dropped uncalled answers 404.
struct PathResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
using PathAnswer = std::function<void(PathResponse)>;
// Serves a request for an app path under a plugin's prefix, from a page of `window`; runs on
// the main thread and must not block (it may keep `answer` and call it later).
using PathHandler =
    std::function<void(const std::string& window, const std::string& path, PathAnswer answer)>;

struct MonitorInfo {
  Size physical;  // device pixels
  double scale = 1.0;
};

enum class RunEvent { ExitRequested, Exit };

// A large byte array taken out of a page message before it is parsed: `rest` is the message
// with the array emptied, `bytes` its content.
struct ExtractedBytes {
  std::string rest;
  std::optional<std::vector<uint8_t>> bytes;
};

struct AppConfig {
  std::string identifier;
  std::string product_name;
  std::string version;
  bool automation = false;
  // Plugin operations the main window's pages may call, as "plugin:<name>|<op>".
  std::vector<std::string> allowed_plugin_ops;
  std::vector<std::string> command_windows;  // labels (a trailing * matches a prefix)
  std::filesystem::path asset_scope;         // root served by asset://localhost/
  std::string account_origin;                // allowed in the page's connect-src
  // The web views keep no storage, cookies or cache at all (nothing on disk, nothing shared
  // with another process of the program).
  bool ephemeral_web_data = false;
  // Decodes args.bytes straight from a large message's text, so a big upload sent as a JSON
  // array never becomes one JSON value per number. Optional.
  std::function<std::optional<ExtractedBytes>(std::string_view message)> extract_bytes;
  // The operator's language as the pages keep it ("de", "pt-BR"; empty when none is kept), for
  // the few words the host says itself (a window whose page was given up). Called on the main
  // thread when needed; without it, or with none kept, the system's locale decides. Optional.
  std::function<std::string()> operator_language;
};

class App {
 public:
  explicit App(AppConfig config);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppConfig& config() const;

  // Queue work for the main thread. Never blocks; callable from any thread.
  void post(std::function<void()> fn);
  // Emit an event to every app-origin page. Callable from any thread.
  void emit(const std::string& event, const Json& payload);
  // Main thread only.
  Status create_window(const WindowOptions& opts);
  void close_window(const std::string& label);
  // Shows the window again when minimised and brings it to the front.
  void present_window(const std::string& label);
  std::optional<MonitorInfo> primary_monitor();

  void set_command_handler(CommandHandler handler);
  void add_plugin_op(const std::string& plugin, const std::string& op, PluginOp fn);
  void on_run_event(std::function<void(RunEvent)> fn);
  // Requests from the program's own pages for app://localhost<prefix>… go to `handler`
  // (prefix like "/__camera/"). Main thread, before run().
  void add_app_path(const std::string& prefix, PathHandler handler);
  // `fn(window)` runs on the main thread when an app page of that window starts loading anew
  // (a reload or a navigation) or its window closes: what that page held can be let go.
  void on_page_gone(std::function<void(const std::string& window)> fn);

  // Run the main loop until the last window closes or exit() is called; returns the exit code.
  int run();
  void exit(int code);  // callable from any thread

  // The per-application data folder (for the identifier); not created here.
  std::optional<std::filesystem::path> app_data_dir() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The user agent the program's web views send (the engine's own); callable before the App.
std::string web_view_user_agent();

}  // namespace host
