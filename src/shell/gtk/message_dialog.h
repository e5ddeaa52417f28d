#pragma once
// The pages' confirmation questions (window.confirm, window.alert) as GTK message dialogs.
#include <webkit2/webkit2.h>

namespace talvora::shell {

// Connect to WebKitWebView::script-dialog with the view's toplevel window as user data.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window);

}  // namespace talvora::shell
