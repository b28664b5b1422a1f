// The one web context every view shares: its storage, the schemes, downloads and the
// automation session of the end-to-end tests.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "app_gtk.hpp"
#include "platform/folders.hpp"

namespace host {

namespace {

// The program's web process extension lies in a folder of its own beside the program (see
// host/web_extension). Without it the page works as before, but every form field it drops stays
// in the web process's memory until the page reloads, which the log says once.
void use_web_extension(WebKitWebContext* ctx) {
  auto dir = mokrel::platform::executable_dir() / "web-extensions";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr,
                 "[window] no web process extension in %s: the form fields the pages drop stay in "
                 "memory until they reload\n",
                 dir.c_str());
    return;
  }
  webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
}

}  // namespace

void App::Impl::setup_context() {
  WebKitWebsiteDataManager* dm = nullptr;
  auto data = self->app_data_dir();
  if (cfg.ephemeral_web_data) {
    dm = webkit_website_data_manager_new_ephemeral();
    ctx = webkit_web_context_new_with_website_data_manager(dm);
    g_object_unref(dm);
  } else if (data) {
    // The folder also holds auth.json, so it is created readable by the user only.
    std::error_code ec;
    std::filesystem::create_directories(data->parent_path(), ec);
    ::mkdir(data->c_str(), 0700);
    std::string base = (*data / "webview").string();
    std::string cache = (*data / "webview-cache").string();
    dm = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
    ctx = webkit_web_context_new_with_website_data_manager(dm);
    g_object_unref(dm);
  } else {
    ctx = webkit_web_context_new();
  }
  use_web_extension(ctx);
  webkit_web_context_register_uri_scheme(
      ctx, "app",
      [](WebKitURISchemeRequest* r, gpointer d) { static_cast<Impl*>(d)->serve_app(r); }, this,
      nullptr);
  webkit_web_context_register_uri_scheme(
      ctx, "asset",
      [](WebKitURISchemeRequest* r, gpointer d) { static_cast<Impl*>(d)->serve_asset(r); }, this,
      nullptr);
  // A HUD page in an overlay or the toolkit downloads nothing: its `<a download>` or an
  // attachment reply would write into the operator's folders unasked. Our own pages keep
  // theirs.
  g_signal_connect(
      ctx, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer d) {
        Window* w = static_cast<Impl*>(d)->find_by_view(webkit_download_get_web_view(download));
        if (w && w->app_page) return;
        std::fprintf(stderr, "[window] a download from a HUD page was refused\n");
        webkit_download_cancel(download);
      }),
      this);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  for (const char* s : {"app", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s);
  }
  if (cfg.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer d) {
                       auto* impl = static_cast<Impl*>(d);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, impl->cfg.product_name.c_str());
                       webkit_application_info_set_version(info, 1, 1, 1);
                       webkit_automation_session_set_application_info(s, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(s, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d2) {
                                          auto* i2 = static_cast<Impl*>(d2);
                                          auto it = i2->windows.find(i2->main_label);
                                          return it == i2->windows.end()
                                                     ? static_cast<WebKitWebView*>(nullptr)
                                                     : it->second.view;
                                        }),
                                        d);
                     }),
                     this);
  }
}

}  // namespace host
