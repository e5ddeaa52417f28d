// Pages of windows that start hidden load after the first page the user sees.
#include <algorithm>
#include <utility>

#include "shell/gtk/shell_backend.h"

namespace talvora::shell {

void ShellBackend::defer_hidden_pages(WebKitWebView* shown_view) {
  if (std::none_of(windows_.begin(), windows_.end(),
                   [](const auto& w) { return !w->deferred_page.empty(); })) {
    return;
  }
  // Finished also follows a failed load: a page that cannot load holds nothing up.
  g_signal_connect(shown_view, "load-changed", G_CALLBACK(on_shown_page_load_changed), this);
  hidden_page_timer_ = g_timeout_add(static_cast<guint>(kHiddenPageBound.count()),
                                     on_hidden_page_bound_passed, this);
}

void ShellBackend::load_deferred_pages() {
  if (hidden_page_timer_ != 0) {
    g_source_remove(hidden_page_timer_);
    hidden_page_timer_ = 0;
  }
  if (ending_) return;  // nothing is shown any more
  for (const auto& window : windows_) {
    if (window->deferred_page.empty()) continue;
    const std::string page = std::exchange(window->deferred_page, {});
    webkit_web_view_load_uri(window->view, page.c_str());
  }
}

void ShellBackend::on_shown_page_load_changed(WebKitWebView*, WebKitLoadEvent event,
                                              gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<ShellBackend*>(self)->load_deferred_pages();
}

gboolean ShellBackend::on_hidden_page_bound_passed(gpointer data) {
  auto* self = static_cast<ShellBackend*>(data);
  self->hidden_page_timer_ = 0;  // this source ends by returning
  self->load_deferred_pages();
  return G_SOURCE_REMOVE;
}

}  // namespace talvora::shell
