// Moving and resizing windows that have no system frame. The web view honours no drag region of
// its own, so the shell asks the page what lies under a press: an element inside the title bar
// (class `titlebar`) that is neither a button nor inside a `data-no-drag` element starts a move.
// The few pixels along the window's border start a resize, with the matching cursor shown there.
#include <optional>

#include "shell/gtk/shell_backend.h"

namespace talvora::shell {
namespace {

constexpr int kBorder = 6;   // how far from the window's edge a press resizes
constexpr int kCorner = 16;  // how far along an edge from a corner a press resizes diagonally

// Runs in a world of its own, so nothing the page defines can change the answer.
constexpr const char* kHitTestWorld = "talvora-frame";
constexpr const char* kHitTestScript =
    "(() => { const e = document.elementFromPoint(%d, %d); if (!e) return false;"
    " const bar = e.closest('.titlebar'); const free = e.closest('button, [data-no-drag]');"
    " return !!bar && !(free && bar.contains(free)); })()";

struct Frame {
  GtkWindow* window;
  bool resizable;
  // While the resize cursor shows, the page's own cursor, to put back when the pointer leaves.
  GObjectPtr<GdkCursor> page_cursor;
  GObjectPtr<GdkCursor> edge_cursor;  // set while the pointer is on the border
};

struct PendingMove {
  GObjectPtr<GtkWindow> window;
  int x_root, y_root;
  guint32 time;
};

bool can_resize(const Frame& frame) {
  if (!frame.resizable) return false;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(frame.window));
  if (!native) return false;
  const auto fixed = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                     GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_ICONIFIED;
  return (gdk_window_get_state(native) & fixed) == 0;
}

std::optional<GdkWindowEdge> edge_at(GtkWidget* view, double x, double y) {
  const int width = gtk_widget_get_allocated_width(view);
  const int height = gtk_widget_get_allocated_height(view);
  const bool left = x < kBorder, right = x >= width - kBorder;
  const bool top = y < kBorder, bottom = y >= height - kBorder;
  const bool near_left = x < kCorner, near_right = x >= width - kCorner;
  const bool near_top = y < kCorner, near_bottom = y >= height - kCorner;
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

GdkCursorType cursor_for(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return GDK_TOP_LEFT_CORNER;
    case GDK_WINDOW_EDGE_NORTH:
      return GDK_TOP_SIDE;
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return GDK_TOP_RIGHT_CORNER;
    case GDK_WINDOW_EDGE_WEST:
      return GDK_LEFT_SIDE;
    case GDK_WINDOW_EDGE_EAST:
      return GDK_RIGHT_SIDE;
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return GDK_BOTTOM_LEFT_CORNER;
    case GDK_WINDOW_EDGE_SOUTH:
      return GDK_BOTTOM_SIDE;
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return GDK_BOTTOM_RIGHT_CORNER;
  }
  return GDK_LEFT_PTR;
}

std::optional<GdkWindowEdge> frame_edge(const Frame& frame, GtkWidget* view, double x, double y) {
  return can_resize(frame) ? edge_at(view, x, y) : std::nullopt;
}

// The view sets its own cursor as the page asks; at the border the resize cursor takes over and
// the view sees no motion, and the page's cursor comes back once the pointer is inside again.
gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto* frame = static_cast<Frame*>(data);
  GdkWindow* native = gtk_widget_get_window(view);
  const auto edge = frame_edge(*frame, view, event->x, event->y);
  if (!edge) {
    if (frame->edge_cursor) {
      gdk_window_set_cursor(native, frame->page_cursor.get());
      frame->page_cursor.reset();
      frame->edge_cursor.reset();
    }
    return FALSE;
  }
  GdkCursor* current = gdk_window_get_cursor(native);
  // A cursor the page set after the border was reached is the one to put back later.
  if (!frame->edge_cursor || current != frame->edge_cursor.get()) {
    frame->page_cursor = retain(current);
  }
  const GdkCursorType wanted = cursor_for(*edge);
  if (!frame->edge_cursor || gdk_cursor_get_cursor_type(frame->edge_cursor.get()) != wanted) {
    frame->edge_cursor = adopt(gdk_cursor_new_for_display(gtk_widget_get_display(view), wanted));
  }
  gdk_window_set_cursor(native, frame->edge_cursor.get());
  return TRUE;
}

bool primary_button_held(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (!native) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(native));
  GdkModifierType mask{};
  gdk_window_get_device_position(native, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

void on_hit_test(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingMove> move(static_cast<PendingMove*>(data));
  GError* raw = nullptr;
  auto value =
      adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (!value || !jsc_value_to_boolean(value.get())) return;
  GtkWindow* window = move->window.get();
  if (!gtk_widget_get_realized(GTK_WIDGET(window))) return;
  // A click that is already over moves nothing; the window manager would wait for a release.
  if (!primary_button_held(window)) return;
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, move->x_root, move->y_root, move->time);
}

gboolean on_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
  auto* frame = static_cast<Frame*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (const auto edge = frame_edge(*frame, view, event->x, event->y)) {
    gtk_window_begin_resize_drag(frame->window, *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;
  }
  // The page gets the press as well: a button under it keeps taking its click.
  GCharPtr script(
      g_strdup_printf(kHitTestScript, static_cast<int>(event->x), static_cast<int>(event->y)));
  auto* move = new PendingMove{retain(frame->window), static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time};
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.get(), -1, kHitTestWorld,
                                      nullptr, nullptr, on_hit_test, move);
  return FALSE;
}

void free_frame(gpointer data, GClosure*) {
  delete static_cast<Frame*>(data);
}

}  // namespace

void attach_window_frame(GtkWindow* window, WebKitWebView* view, const WindowConfig& config) {
  if (config.decorations) return;  // the system's frame moves and resizes it
  auto* frame = new Frame{window, config.resizable, nullptr, nullptr};
  gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), frame);
  g_signal_connect_data(view, "button-press-event", G_CALLBACK(on_press), frame, free_frame,
                        GConnectFlags{});
}

}  // namespace talvora::shell
