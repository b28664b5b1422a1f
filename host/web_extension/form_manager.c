// Loaded by WebKitGTK into every web process of the program. It only asks each page for its form
// manager. Without one, the web process hands every form control it associates (an input
// anywhere, a button in a form) to the page's old DOM object wrappers, which it keeps until the
// page goes away: each editor opened and closed left its fields in memory, some 0.4 MB for the
// match editor, for as long as the window lived. With a form manager the controls are handed
// over as script values no one holds, which go as soon as the elements do.
#include <webkit2/webkit-web-extension.h>

static void page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data) {
  webkit_web_page_get_form_manager(page, NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), NULL);
}
