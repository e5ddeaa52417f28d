/*
 * Lets a WebDriver session drive the program's main window. Once automation is allowed on the web
 * context, a starting session is given the application's name and a handler that supplies the view
 * to drive. The backend pointer travels through both signals, so it must outlive them.
 */
#include "shell/gtk/automation.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "shell/gtk/shell_backend.h"

namespace talvora::shell {
namespace {

// The program takes no arguments of its own, so argv is read here rather than passed down.
bool started_with_flag(std::string_view flag) {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
  std::size_t start = all.find('\0');  // skip the program's own name
  // Arguments end in a zero byte. For "prog", "--automation" the first zero is at 4 and the next
  // at 17, so 12 characters from 5 are compared. An unreadable file gives an empty text and false.
  while (start != std::string::npos && start + 1 < all.size()) {
    const std::size_t end = all.find('\0', start + 1);
    if (std::string_view(all).substr(start + 1, end - start - 1) == flag) return true;
    start = end;
  }
  return false;
}

// Hands over the existing main view instead of making one; null when there is no main window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* backend = static_cast<ShellBackend*>(data);
  AppWindow* main = backend->find_window("main");
  return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Talvora");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

bool automation_requested() {
  const char* env = std::getenv("TALVORA_AUTOMATION");
  return (env && std::string_view(env) == "1") || started_with_flag("--automation");
}

void enable_automation(WebKitWebContext* context, ShellBackend& backend) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &backend);
}

}  // namespace talvora::shell
