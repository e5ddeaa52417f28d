#include "shell/gtk/shell_backend.h"

#include <algorithm>
#include <future>

namespace talvora::shell {
namespace {

// A JavaScript string literal for any text; invalid UTF-8 is replaced rather than refused.
std::string js_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string event_call(const std::string& event, const std::string& payload_json) {
  return "window.__talvoraEvent&&window.__talvoraEvent(" + js_string(event) + "," +
         js_string(payload_json) + ")";
}

}  // namespace

ShellBackend::ShellBackend(AppContext context, StateRegistry state, ShellOptions options,
                           CommandHandler handler)
    : context_(std::move(context)), options_(options), handler_(std::move(handler)) {
  this->state() = std::move(state);
  web_context_ = make_web_context(*this);
  if (options_.global_shortcut) {
    // Inline on the main thread itself, where a caller waiting for a queued job would never wake.
    global_shortcut_ = make_global_shortcut_service(
        [main = main_thread_](std::function<void()> fn) { main.run(std::move(fn)); });
  }
}

ShellBackend::~ShellBackend() {
  // A timer left behind would call into a backend that is gone.
  for (guint timer : {end_timer_, hidden_page_timer_}) {
    if (timer != 0) g_source_remove(timer);
  }
}

void ShellBackend::run_in_every_page(std::string script) {
  main_thread_.run([self = shared_from_this(), script = std::move(script)] {
    for (const auto& window : self->windows_) {
      webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  });
}

void ShellBackend::emit(const std::string& event, const std::string& payload_json) {
  run_in_every_page(event_call(event, payload_json));
}

void ShellBackend::emit_as_task(const std::string& event, const std::string& payload_json) {
  run_in_every_page("setTimeout(()=>" + event_call(event, payload_json) + ")");
}

bool ShellBackend::has_window(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.count(label) != 0;
}

Result<void> ShellBackend::window_op(const std::string& label, WindowOp op) {
  if (main_thread_.is_current()) return apply_window_op(label, op);
  auto done = std::make_shared<std::promise<Result<void>>>();
  auto outcome = done->get_future();
  MainThread::post([self = shared_from_this(), label, op, done] {
    done->set_value(self->apply_window_op(label, op));
  });
  return outcome.get();
}

Result<void> ShellBackend::apply_window_op(const std::string& label, WindowOp op) {
  AppWindow* window = find_window(label);
  if (!window) return make_error("window not found: " + label);
  // While the program ends, work that finishes (a dictation's overlay) shows nothing.
  if (ending_ && op != WindowOp::Hide) return {};
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  switch (op) {
    case WindowOp::Show:
      // Shown again where it was hidden: the window manager would otherwise place it anew.
      if (window->hidden_at)
        gtk_window_move(gtk_window, window->hidden_at->first, window->hidden_at->second);
      gtk_widget_show(window->window);
      break;
    case WindowOp::Hide:
      if (gtk_widget_get_visible(window->window)) {
        int x = 0, y = 0;
        gtk_window_get_position(gtk_window, &x, &y);
        window->hidden_at = std::make_pair(x, y);
      }
      gtk_widget_hide(window->window);
      break;
    case WindowOp::SetFocus:
      gtk_window_present(gtk_window);
      break;
  }
  return {};
}

Result<std::filesystem::path> ShellBackend::app_data_dir() {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return make_error("unknown data directory");
  return std::filesystem::path(base) / context_.config.identifier;
}

Result<void> ShellBackend::create_windows() {
  WebKitWebView* first_view = nullptr;
  WebKitWebView* shown_view = nullptr;
  for (const WindowConfig& config : context_.config.windows) {
    if (!config.create) continue;
    auto window = create_app_window(*this, config, first_view, shown_view && !config.visible);
    if (!window) return std::move(window).take_error();
    if (!first_view) first_view = window.value()->view;
    if (!shown_view && config.visible) shown_view = window.value()->view;
    {
      std::lock_guard lock(labels_mutex_);
      labels_.insert(config.label);
    }
    windows_.push_back(std::move(window.value()));
  }
  if (shown_view) defer_hidden_pages(shown_view);
  return {};
}

AppWindow* ShellBackend::find_window(const std::string& label) {
  for (const auto& window : windows_) {
    if (window->label == label) return window.get();
  }
  return nullptr;
}

void ShellBackend::on_window_destroyed(AppWindow* window) {
  detach_command_bridge(*window);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(window->label);
  }
  report_page_gone(handle(), window->label);
  std::erase_if(windows_, [window](const auto& w) { return w.get() == window; });
  if (ending_) {
    // Closed from outside while the end waits (a driver closing every view): the end still
    // decides when the loop stops.
    if (windows_.empty() && finishing_ && on_last_window_) on_last_window_();
    return;
  }
  if (windows_.empty()) {
    if (on_last_window_) on_last_window_();
    return;
  }
  // Hidden windows only serve the ones the user works in: once the last of those is closed,
  // no page is left to answer the hotkey, and a process without a window would keep its grab.
  // So the program ends.
  if (std::none_of(windows_.begin(), windows_.end(),
                   [](const auto& w) { return w->shown_at_start; })) {
    begin_end();
    return;
  }
  // The shown page that the hidden ones wait for may be gone before it finished loading.
  load_deferred_pages();
}

}  // namespace talvora::shell

namespace talvora::shell {

void ShellBackend::close_all_windows() {
  while (!windows_.empty()) gtk_widget_destroy(windows_.front()->window);
}

}  // namespace talvora::shell
