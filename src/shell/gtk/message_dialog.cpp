/*
 * Shows a page's confirm and alert requests as modal GTK dialogs without blocking the main loop.
 * on_script_dialog takes a reference to the request and returns at once; on_response later records
 * the answer, closes the request and drops that reference.
 */
#include "shell/gtk/message_dialog.h"

#include <gtk/gtk.h>

namespace talvora::shell {
namespace {

// Owns the page's dialog request until the user answers; the page waits meanwhile.
void on_response(GtkDialog* message, gint response, gpointer data) {
  auto* request = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(request) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    // Any response but OK counts as no, closing the dialog from its frame included.
    webkit_script_dialog_confirm_set_confirmed(request, response == GTK_RESPONSE_OK);
  }
  webkit_script_dialog_close(request);
  webkit_script_dialog_unref(request);
  gtk_widget_destroy(GTK_WIDGET(message));
}

}  // namespace

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves the other kinds, such as prompt, to WebKit's default handling.
  if (type != WEBKIT_SCRIPT_DIALOG_CONFIRM && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The page's text is passed as the argument of %s, so percent signs in it are shown, not
  // interpreted.
  GtkWidget* message = gtk_message_dialog_new(
      GTK_WINDOW(window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(message), "Talvora");
  g_signal_connect(message, "response", G_CALLBACK(on_response), webkit_script_dialog_ref(dialog));
  gtk_widget_show(message);
  return TRUE;
}

}  // namespace talvora::shell
