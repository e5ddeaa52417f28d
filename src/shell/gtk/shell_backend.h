#pragma once
// The running application behind every AppHandle: its windows, its web context, its services.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "core/glib_handles.h"
#include "shell/app.h"
#include "shell/command_call.h"
#include "shell/global_shortcut.h"
#include "shell/gtk/main_thread.h"

namespace talvora::shell {

// A window that starts hidden loads its page once the first shown page has finished loading, so
// that the first frame the user sees does not share the web process with it; at the latest this
// long after the windows were created. The hotkey is grabbed later than this (800 ms after set-up),
// so the hidden page is listening before the first dictation can start.
inline constexpr std::chrono::milliseconds kHiddenPageBound{500};

struct ShellOptions {
  bool global_shortcut = false;
  bool dialog = false;
  bool opener = false;
  bool automation = false;
};

// One window and its web view. GTK owns the widgets (toplevels live until destroyed); this
// record lives exactly as long as the window and is touched only on the main thread.
struct AppWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content_manager;
  std::optional<std::pair<int, int>> hidden_at;  // where it was when hidden, to reappear there
  bool shown_at_start = true;  // a window the user works in, as opposed to one that serves it
  std::string deferred_page;   // the page's address while its load waits for the shown page
};

class ShellBackend final : public AppBackend, public std::enable_shared_from_this<ShellBackend> {
 public:
  ShellBackend(AppContext context, StateRegistry state, ShellOptions options,
               CommandHandler handler);
  ~ShellBackend() override;

  void emit(const std::string& event, const std::string& payload_json) override;
  void emit_as_task(const std::string& event, const std::string& payload_json) override;
  bool has_window(const std::string& label) override;
  Result<void> window_op(const std::string& label, WindowOp op) override;
  Result<std::filesystem::path> app_data_dir() override;
  GlobalShortcutService* global_shortcut() override { return global_shortcut_.get(); }

  // Main thread only from here on.
  Result<void> create_windows();
  AppWindow* find_window(const std::string& label);
  void on_window_destroyed(AppWindow* window);
  // Closes every window; the last one ends the event loop.
  void close_all_windows();
  void set_last_window_callback(std::function<void()> callback) {
    on_last_window_ = std::move(callback);
  }
  // The orderly end, once the last window the user works in has closed or a signal asks for it:
  // the end callback runs, the user's windows close and the others hide for good; the rest
  // close, which ends the event loop, when no work holds the end any more or kEndBound has
  // passed. A second call ends at once.
  void begin_end();
  void set_end_callback(std::function<void()> callback) { on_end_ = std::move(callback); }

  const AppContext& context() const { return context_; }
  const ShellOptions& options() const { return options_; }
  const MainThread& main_thread() const { return main_thread_; }
  const CommandHandler& handler() const { return handler_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  AppHandle handle() { return AppHandle(shared_from_this()); }

 private:
  // Runs `script` in every window's page, on the main thread; any thread.
  void run_in_every_page(std::string script);
  Result<void> apply_window_op(const std::string& label, WindowOp op);
  void on_end_holds_released() override;
  void finish_end();
  void close_user_windows();
  static gboolean on_end_bound_passed(gpointer self);
  void defer_hidden_pages(WebKitWebView* shown_view);
  void load_deferred_pages();
  static void on_shown_page_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_hidden_page_bound_passed(gpointer self);

  MainThread main_thread_;
  AppContext context_;
  ShellOptions options_;
  CommandHandler handler_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<GlobalShortcutService> global_shortcut_;
  std::vector<std::unique_ptr<AppWindow>> windows_;
  std::function<void()> on_last_window_;
  std::function<void()> on_end_;
  // Main thread only.
  bool ending_ = false;
  bool finishing_ = false;       // the end no longer waits: the last window closed ends the loop
  guint end_timer_ = 0;          // the bound's timer while the end waits
  guint hidden_page_timer_ = 0;  // kHiddenPageBound's timer while a hidden page waits

  std::mutex labels_mutex_;
  std::set<std::string> labels_;  // read from any thread by has_window
};

// The web context: the page scheme, the website data folders and, when asked, automation.
GObjectPtr<WebKitWebContext> make_web_context(ShellBackend& backend);
// Waits (briefly) until the pages' local storage is on disk; for the program's orderly end.
void flush_website_data(WebKitWebContext* context);
// Builds the native window and its web view for one definition.
// A deferred page is not loaded but kept in deferred_page.
Result<std::unique_ptr<AppWindow>> create_app_window(ShellBackend& backend,
                                                     const WindowConfig& config,
                                                     WebKitWebView* related_view, bool defer_page);
// Lets a press on the page's title bar move a window without a system frame, and a press on its
// border resize it.
void attach_window_frame(GtkWindow* window, WebKitWebView* view, const WindowConfig& config);
// Wires the view's command messages to the backend.
void attach_command_bridge(ShellBackend& backend, AppWindow& window);
void detach_command_bridge(AppWindow& window);
// Answers a "plugin:" command itself; the window's permissions have been checked.
void answer_shell_command(ShellBackend& backend, AppWindow& caller, const std::string& key,
                          const nlohmann::json& args, const ReplyChannel& reply);
// The address of a page under the application's own origin.
std::string page_address(const std::string& path);

}  // namespace talvora::shell
