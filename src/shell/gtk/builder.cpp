/*
 * Gathers plugin switches, a setup callback and a command handler, then turns them into an App and
 * runs it to the end of the process. The plugin calls only set flags; build() opens the display
 * and hands everything to a shared ShellBackend. App::run() then creates the windows, runs setup,
 * enters the GTK loop and exits the process, so nothing placed after a call to it executes.
 */
#include "shell/builder.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "shell/gtk/automation.h"
#include "shell/gtk/shell_backend.h"

namespace talvora::shell {

struct Builder::Impl {
  ShellOptions options;
  SetupCallback setup;
  CommandHandler handler;
};

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(GlobalShortcutPlugin) {
  impl_->options.global_shortcut = true;
  return *this;
}

Builder& Builder::plugin(DialogPlugin) {
  impl_->options.dialog = true;
  return *this;
}

Builder& Builder::plugin(OpenerPlugin) {
  impl_->options.opener = true;
  return *this;
}

Builder& Builder::setup(SetupCallback callback) {
  impl_->setup = std::move(callback);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  impl_->handler = std::move(handler);
  return *this;
}

struct App::Impl {
  std::shared_ptr<ShellBackend> backend;
  SetupCallback setup;
};

Result<App> Builder::build(AppContext context) {
  // The hotkey grab and the key typing reach X11 only, so the shell runs on X11 (or XWayland).
  gdk_set_allowed_backends("x11");
  // The backend restriction above takes effect only because it precedes this call. A failure comes
  // back as an error, and since impl_ is still untouched the builder keeps what it gathered.
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error(
        "no display found: Talvora needs an X11 display. Without a desktop session, run it under a "
        "virtual display, e.g. `xvfb-run -a ./build/talvora` or `scripts/with-test-env.sh "
        "./build/talvora`");
  }
  Impl taken = std::move(*impl_);
  taken.options.automation = automation_requested();
  auto app = std::make_unique<App::Impl>();
  // handle() and the backend's posted jobs call shared_from_this(), which needs a shared_ptr as
  // owner.
  app->backend = std::make_shared<ShellBackend>(std::move(context), std::move(state_),
                                                taken.options, std::move(taken.handler));
  app->setup = std::move(taken.setup);
  return App(std::move(app));
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const {
  return impl_->backend->handle();
}

namespace {

[[noreturn]] void fail_setup(const std::string& error) {
  std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
  std::exit(101);
}

// A session that ends, or Ctrl+C in a terminal, ends the program as the close button does, so
// that what the pages stored is kept and a dictation under way is finished. A second signal ends
// it without waiting.
gboolean on_terminate(gpointer data) {
  // The first signal sets ending_ in begin_end(); a second finds it set and goes straight to
  // finish_end(). The source therefore has to stay installed after the first.
  static_cast<ShellBackend*>(data)->begin_end();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void App::run(std::function<void(RunEvent)> callback) {
  ShellBackend& backend = *impl_->backend;
  // Capturing the parameter by reference holds because run() never returns: std::exit ends the
  // process without unwinding this frame.
  backend.set_end_callback([&callback] {
    if (callback) callback(RunEvent::ExitRequested);
  });
  backend.set_last_window_callback([] { gtk_main_quit(); });
  if (auto created = backend.create_windows(); !created) fail_setup(created.error());
  if (impl_->setup) {
    if (auto ready = impl_->setup(*this); !ready) fail_setup(ready.error());
  }
  if (callback) callback(RunEvent::Ready);
  // GLib calls the handler from the main loop, not in signal context, so on_terminate may touch
  // GTK.
  g_unix_signal_add(SIGTERM, on_terminate, &backend);
  g_unix_signal_add(SIGINT, on_terminate, &backend);
  gtk_main();
  flush_website_data(backend.web_context());
  if (callback) callback(RunEvent::Exit);
  std::exit(0);
}

}  // namespace talvora::shell
