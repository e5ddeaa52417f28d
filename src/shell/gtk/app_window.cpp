// Native windows and their web views, built from the window definitions.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "shell/gtk/message_dialog.h"
#include "shell/gtk/shell_backend.h"
#include "shell/gtk/window_coverage.h"

namespace talvora::shell {
namespace {

// Compares the start of the address with the prefix that page_address puts before a page's name. A
// null address, or one shorter than the prefix, does not match.
bool is_own_page(const char* uri) {
  return uri && std::string_view(uri).substr(0, page_address("").size()) == page_address("");
}

// Pages may only move between our own documents; other addresses and new windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // A request for a new window is refused whatever its address, even for one of our own pages.
  // TRUE tells WebKit that the decision has been made here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!is_own_page(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // FALSE leaves the decision to WebKit's default handling; this covers navigation to our own
  // pages and the response decisions.
  return FALSE;
}

// A page's window.close() (and WebDriver's closing of its window) destroys the window.
void on_view_close(WebKitWebView*, gpointer window) {
  // Destroying the window emits its "destroy" signal, which leads to on_window_destroy and so
  // tells the backend.
  gtk_widget_destroy(GTK_WIDGET(window));
}

// Belongs to the signal connection and is freed with it. The label is a copy, because the window
// definition is only borrowed during creation, while the backend is a plain pointer and must
// outlive the view.
struct PageContext {
  ShellBackend* backend;
  std::string label;
};

// Once another document is committed, the page that was shown is gone for good.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A load that fails before this point leaves the old page and its subscriptions in place. The
  // first document commits too, so a window's page number goes from 0 to 1 when its first page
  // arrives.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* ctx = static_cast<PageContext*>(data);
  ctx->backend->report_page_gone(ctx->backend->handle(), ctx->label);
}

void free_page_context(gpointer data, GClosure*) {
  delete static_cast<PageContext*>(data);
}

struct DestroyContext {
  ShellBackend* backend;
  AppWindow* window;
};

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<DestroyContext*>(data);
  ctx->backend->on_window_destroyed(ctx->window);
}

void free_destroy_context(gpointer data, GClosure*) {
  delete static_cast<DestroyContext*>(data);
}

void apply_window_fields(GtkWindow* window, const WindowConfig& config, const Icon& icon) {
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  // GTK heeds only the limits whose bit is set in hints. With min_width 400 and nothing else, the
  // minimum becomes 400 by 0 and the maximum fields are ignored.
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      geometry.min_width = static_cast<int>(config.min_width.value_or(0));
      geometry.min_height = static_cast<int>(config.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      // A missing maximum is filled with G_MAXSHORT (32767), since the bit covers both sides and a
      // 0 would cap the other one at nothing.
      geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  // A position needs both coordinates; x without y is ignored.
  if (config.x && config.y)
    gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  // A window that does not take the focus when created never takes it: the overlay must leave
  // the keyboard with the application the user dictates into.
  if (!config.focus || !config.focusable) {
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_accept_focus(window, FALSE);
  }
  if (config.transparent) {
    // The visual has to be set before the window is realized, which create_app_window does later.
    // It is null when the screen offers no alpha channel, and the window then keeps its ordinary
    // visual.
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_window_get_screen(window));
    if (visual) gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  // The pixel data is static, so the image refers to it without a copy.
  auto pixbuf = adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());
}

// These properties can be given only at construction, hence g_object_new. A related view takes its
// web context from the other view, so the context is passed only for a view that stands alone.
WebKitWebView* create_view(ShellBackend& backend, WebKitUserContentManager* manager,
                           WebKitWebView* related_view) {
  const gboolean automated = backend.options().automation;
  // The overlay shares the main view's web process, which roughly halves idle memory.
  GObject* object =
      related_view
          ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_view,
                                               "user-content-manager", manager,
                                               "is-controlled-by-automation", automated, nullptr))
          : static_cast<GObject*>(g_object_new(
                WEBKIT_TYPE_WEB_VIEW, "web-context", backend.web_context(), "user-content-manager",
                manager, "is-controlled-by-automation", automated, nullptr));
  return WEBKIT_WEB_VIEW(object);
}

}  // namespace

// Builds the window, then its view, then connects the handlers, and loads the page last, so that
// the handlers see the first load. The caller must keep the returned record until the window is
// destroyed, because the destroy handler holds its address.
Result<std::unique_ptr<AppWindow>> create_app_window(ShellBackend& backend,
                                                     const WindowConfig& config,
                                                     WebKitWebView* related_view, bool defer_page) {
  auto window = std::make_unique<AppWindow>();
  window->label = config.label;
  window->shown_at_start = config.visible;
  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window->window) return make_error("could not create the window " + config.label);
  apply_window_fields(GTK_WINDOW(window->window), config, backend.context().default_window_icon);

  window->content_manager = adopt(webkit_user_content_manager_new());
  window->view = create_view(backend, window->content_manager.get(), related_view);
  if (!window->view) {
    // The "destroy" handler is not connected yet, so the backend is not told about a window it was
    // never given.
    gtk_widget_destroy(window->window);
    return make_error("could not create the web view of the window " + config.label);
  }
  if (config.transparent) {
    // The view paints a background of its own, which would hide the transparent window behind it.
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window->view, &clear);
  }
  // GTK shrinks a window that cannot be resized to what its content asks for, whatever the default
  // size, so the view has to ask for the configured size.
  if (!config.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(window->view), static_cast<int>(config.width),
                                static_cast<int>(config.height));
  }
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(window->view, "close", G_CALLBACK(on_view_close), window->window);
  g_signal_connect_data(window->view, "load-changed", G_CALLBACK(on_load_changed),
                        new PageContext{&backend, config.label}, free_page_context,
                        GConnectFlags{});
  // Without this handler WebKit shows its own dialogs for alert, confirm and prompt.
  if (backend.options().dialog) {
    g_signal_connect(window->view, "script-dialog", G_CALLBACK(on_script_dialog), window->window);
  }
  // The record lives on the heap, so its address stays valid when the unique_ptr is moved to the
  // caller.
  g_signal_connect_data(window->window, "destroy", G_CALLBACK(on_window_destroy),
                        new DestroyContext{&backend, window.get()}, free_destroy_context,
                        GConnectFlags{});
  attach_command_bridge(backend, *window);
  attach_window_frame(GTK_WINDOW(window->window), window->view, config);
  // A window kept above the others is there to be seen.
  if (!config.always_on_top) attach_window_coverage(GTK_WINDOW(window->window), window->view);

  // A deferred page has only its address stored here; the view stays empty until something loads
  // it.
  if (defer_page) {
    window->deferred_page = page_address(config.url);
  } else {
    webkit_web_view_load_uri(window->view, page_address(config.url).c_str());
  }
  // Showing a window does not show its children, so the view is made visible here even when the
  // window starts hidden.
  gtk_widget_show(GTK_WIDGET(window->view));
  if (config.visible) {
    gtk_widget_show(window->window);
    if (config.focus) gtk_window_present(GTK_WINDOW(window->window));
  } else {
    // A hidden window still gets its native window, so it exists for the desktop from the start.
    gtk_widget_realize(window->window);
  }
  return window;
}

}  // namespace talvora::shell
