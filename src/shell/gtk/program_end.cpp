// The orderly end of the program: what is already under way (a dictation being transcribed, a
// download cleaning up) finishes, within a bound, before the event loop ends.
#include <glib.h>

#include <algorithm>

#include "shell/builder.h"
#include "shell/gtk/shell_backend.h"

namespace talvora::shell {

void ShellBackend::begin_end() {
  if (ending_) {
    finish_end();
    return;
  }
  ending_ = true;
  // First, so that the work it starts (a recording still running, transcribed) holds the end.
  if (on_end_) on_end_();
  close_user_windows();
  for (const auto& window : windows_) (void)apply_window_op(window->label, WindowOp::Hide);
  if (!has_end_holds()) {
    finish_end();
    return;
  }
  end_timer_ =
      g_timeout_add_seconds(static_cast<guint>(kEndBound.count()), on_end_bound_passed, this);
}

gboolean ShellBackend::on_end_bound_passed(gpointer data) {
  auto* self = static_cast<ShellBackend*>(data);
  self->end_timer_ = 0;  // this source ends by returning
  self->finish_end();
  return G_SOURCE_REMOVE;
}

void ShellBackend::on_end_holds_released() {
  MainThread::post([self = shared_from_this()] {
    if (self->ending_ && !self->has_end_holds()) self->finish_end();
  });
}

void ShellBackend::finish_end() {
  if (finishing_) return;
  finishing_ = true;
  if (end_timer_ != 0) {
    g_source_remove(end_timer_);
    end_timer_ = 0;
  }
  if (windows_.empty()) {
    if (on_last_window_) on_last_window_();
    return;
  }
  close_all_windows();
}

void ShellBackend::close_user_windows() {
  auto user_window = [](const auto& w) { return w->shown_at_start; };
  for (auto it = std::find_if(windows_.begin(), windows_.end(), user_window); it != windows_.end();
       it = std::find_if(windows_.begin(), windows_.end(), user_window)) {
    gtk_widget_destroy((*it)->window);
  }
}

}  // namespace talvora::shell
