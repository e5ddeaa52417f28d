// The shell's own commands: window controls of the calling window, event subscription, the URL
// opener and the application's name and version.
#include <functional>
#include <map>

#include "shell/gtk/shell_backend.h"
#include "shell/gtk/url_opener.h"

namespace talvora::shell {
namespace {

using ShellCommand =
    std::function<Result<nlohmann::json>(ShellBackend&, AppWindow&, const nlohmann::json&)>;

// A command on the calling window itself.
ShellCommand on_caller(void (*op)(GtkWindow*)) {
  return [op](ShellBackend&, AppWindow& caller, const nlohmann::json&) -> Result<nlohmann::json> {
    op(GTK_WINDOW(caller.window));
    return nlohmann::json(nullptr);
  };
}

// Show, hide and focus take the same path as the native side's requests.
ShellCommand window_op(WindowOp op) {
  return [op](ShellBackend& backend, AppWindow& caller,
              const nlohmann::json&) -> Result<nlohmann::json> {
    auto done = backend.window_op(caller.label, op);
    if (!done) return std::move(done).take_error();
    return nlohmann::json(nullptr);
  };
}

// Every event reaches every window; the page keeps its own subscriptions.
Result<nlohmann::json> accept_subscription(ShellBackend&, AppWindow&, const nlohmann::json&) {
  return nlohmann::json(nullptr);
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// Moves the window with the pointer while the button that started the drag is held.
void start_dragging(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

Result<nlohmann::json> open_url_command(ShellBackend& backend, const nlohmann::json& args) {
  if (!backend.options().opener) return make_error("Command plugin:opener|open_url not found");
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
    return make_error("invalid args `url` for command `open_url`: expected a string");
  }
  const std::string url = args["url"].get<std::string>();
  if (!backend.context().authority.opener_allows(url)) {
    return make_error("Not allowed to open url " + url);
  }
  auto opened = open_url(url);
  if (!opened) return std::move(opened).take_error();
  return nlohmann::json(nullptr);
}

const std::map<std::string, ShellCommand, std::less<>>& shell_commands() {
  static const std::map<std::string, ShellCommand, std::less<>> commands{
      {"plugin:app|name",
       [](ShellBackend& b, AppWindow&, const nlohmann::json&) -> Result<nlohmann::json> {
         return nlohmann::json(b.context().package_info.product_name);
       }},
      {"plugin:app|version",
       [](ShellBackend& b, AppWindow&, const nlohmann::json&) -> Result<nlohmann::json> {
         return nlohmann::json(b.context().config.version);
       }},
      {"plugin:event|listen", accept_subscription},
      {"plugin:event|unlisten", accept_subscription},
      {"plugin:window|minimize", on_caller(gtk_window_iconify)},
      {"plugin:window|maximize", on_caller(gtk_window_maximize)},
      {"plugin:window|unmaximize", on_caller(gtk_window_unmaximize)},
      {"plugin:window|toggle_maximize", on_caller(toggle_maximize)},
      {"plugin:window|close", on_caller(gtk_window_close)},
      {"plugin:window|start_dragging", on_caller(start_dragging)},
      {"plugin:window|show", window_op(WindowOp::Show)},
      {"plugin:window|hide", window_op(WindowOp::Hide)},
      {"plugin:window|set_focus", window_op(WindowOp::SetFocus)},
      {"plugin:opener|open_url",
       [](ShellBackend& b, AppWindow&, const nlohmann::json& args) {
         return open_url_command(b, args);
       }},
  };
  return commands;
}

}  // namespace

void answer_shell_command(ShellBackend& backend, AppWindow& caller, const std::string& key,
                          const nlohmann::json& args, const ReplyChannel& reply) {
  const auto& commands = shell_commands();
  auto it = commands.find(key);
  if (it == commands.end()) {
    reply.failure("Command " + key + " not found");
    return;
  }
  // The window may be destroyed by the command (close); the reply does not touch it.
  const std::string label = caller.label;
  auto outcome = it->second(backend, caller, args);
  if (outcome) {
    reply.success(outcome.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    reply.failure(outcome.error());
  }
  // Told only now: an event emitted from here on reaches the page after the reply that puts its
  // handler in place. The page runs that reply's steps after a script sent at once, though, so
  // what a listener sends at once goes as a task of the page's (AppBackend::emit_as_task).
  if (outcome && key == "plugin:event|listen" && args.is_object() && args.contains("event") &&
      args["event"].is_string()) {
    backend.report_listening(backend.handle(), label, args["event"].get<std::string>());
  }
}

}  // namespace talvora::shell
