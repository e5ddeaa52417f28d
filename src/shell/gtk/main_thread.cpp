#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace talvora::shell {
namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// An idle source rather than g_main_context_invoke: before the loop owns the default context,
// invoke would run the function on the calling thread.
void MainThread::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                  delete_posted);
}

}  // namespace talvora::shell
