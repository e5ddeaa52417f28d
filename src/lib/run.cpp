#include "lib/run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "config/app_context.h"
#include "db/db.h"
#include "hotkey/hotkey.h"
#include "hotkey/hotkey_state.h"
#include "inject/inject.h"
#include "lib/dispatch.h"
#include "models/download.h"
#include "overlay/overlay.h"
#include "transcribe/pipeline.h"
#include "transcribe/transcribe_state.h"

namespace talvora {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// What the end leaves a dictation whose typing was cut short to store its row and finish.
constexpr std::chrono::seconds kStoreAfterTyping{5};

[[noreturn]] void fatal(const char* message, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", message, detail.c_str());
  std::exit(101);
}

struct ContextJob {
  PageFileTable files;
  std::optional<AppContext> context;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_context(std::move(job->files));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unknown error while building the application context\n");
  }
  return nullptr;
}

// The context is built on a thread with a large stack of its own while the main thread waits.
AppContext build_context_on_thread(PageFileTable files) {
  ContextJob job{std::move(files), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack", std::strerror(rc));
  pthread_setname_np(thread, "talvora-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "failed to create the application context\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

Result<void> setup_app(shell::App& app) {
  AppHandle handle = app.handle();
  start_db_init(handle);
  init_hotkey(handle);
  hide_overlay(handle);
  return {};
}

void run() {
  auto builder = shell::Builder();
  builder.plugin(shell::GlobalShortcutPlugin{})
      .plugin(shell::DialogPlugin{})
      .plugin(shell::OpenerPlugin{})
      .manage(std::make_shared<Db>())
      .manage(std::make_shared<TranscribeState>())
      .manage(std::make_shared<HotkeyState>())
      .setup(setup_app)
      .invoke_handler(dispatch_command);
  AppContext context = build_context_on_thread(embedded_page_files());
  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running Talvora", app.error());
  // At the end nothing under way is lost: a recording still running is transcribed as a release
  // would, and a download stops and removes its part file; the end waits for both.
  app->run([handle = app->handle()](shell::RunEvent event) {
    if (event != shell::RunEvent::ExitRequested) return;
    // A typing that waits (for a chord the user holds, say) gives up in time for its dictation
    // to be stored within the end's bound.
    end_typing_waits_by(std::chrono::steady_clock::now() + shell::kEndBound - kStoreAfterTyping);
    stop_capture_at_end(handle);
    cancel_downloads_at_end();
  });
}

}  // namespace talvora
