#pragma once
// The shell's contract (src/shell/*.h); the GTK 3 + WebKitGTK implementation is in src/shell/gtk/.
// The application shell as the start-up builds it: services, managed state, the set-up callback
// and the command handler are given in start-up order, then the application is built from the
// compiled-in context and its event loop owns the main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "core/result.h"
#include "shell/app.h"
#include "shell/command_call.h"

namespace talvora::shell {

// The three services; each takes no configuration.
struct GlobalShortcutPlugin {};  // no shortcut and no handler until one is registered
struct DialogPlugin {};          // answers the pages' confirmation questions
struct OpenerPlugin {};          // opens addresses with the system's default handler

class App;
using SetupCallback = std::function<Result<void>(App&)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(GlobalShortcutPlugin);
  Builder& plugin(DialogPlugin);
  Builder& plugin(OpenerPlugin);

  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    state_.manage<T>(std::move(state));
    return *this;
  }

  Builder& setup(SetupCallback callback);
  Builder& invoke_handler(CommandHandler handler);

  // Consumes the builder.
  Result<App> build(AppContext context);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  StateRegistry state_;
};

// Ready: the windows exist and the set-up callback has run. ExitRequested: the orderly end has
// begun; work started from here holds it (AppHandle::hold_end). Exit: the event loop has ended.
enum class RunEvent { Ready, ExitRequested, Exit };

// How long the orderly end waits for the work that holds it (a dictation being transcribed, a
// download cleaning up) before the program ends anyway.
inline constexpr std::chrono::seconds kEndBound{30};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  AppHandle handle() const;
  // Runs the window event loop; ends the process when the last window has been destroyed.
  [[noreturn]] void run(std::function<void(RunEvent)> callback);

 private:
  friend class Builder;
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvora::shell
