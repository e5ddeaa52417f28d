// Works out whether a window is wholly covered from the stacking order and geometry of the
// screen's top-level windows, over a connection of its own that watches the root window's
// children. While it is covered its page's root element carries `data-window-covered`, which the
// theme uses to pause animations: an endless one otherwise keeps the web view drawing every frame
// for nobody. (WebKit itself only stops drawing for a minimized window; it takes the window's
// state from GDK, so no event sent to the window can tell it otherwise.)
#include "shell/gtk/window_coverage.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/x_error_trap.h"
#include "platform/x_handles.h"

namespace talvora::shell {
namespace {

// Changes come in bursts (a window dragged across the screen); the stack is read at most this
// often, which also bounds how long a window that comes back into view waits for its page.
constexpr guint kRecheckMs = 50;
constexpr const char* kWatchKey = "talvora-window-coverage";
// A world of its own: the attribute is the shell's, whatever the page's scripts define.
constexpr const char* kCoverageWorld = "talvora-coverage";

bool empty(const ScreenRect& r) {
  return r.width <= 0 || r.height <= 0;
}

ScreenRect intersection(const ScreenRect& a, const ScreenRect& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

// Appends the parts of `r` that `cut` leaves: up to a band above, one below, and the two sides.
void subtract(const ScreenRect& r, const ScreenRect& cut, std::vector<ScreenRect>& out) {
  const ScreenRect overlap = intersection(r, cut);
  if (empty(overlap)) {
    out.push_back(r);
    return;
  }
  const ScreenRect pieces[] = {
      {r.x, r.y, r.width, overlap.y - r.y},
      {r.x, overlap.y + overlap.height, r.width, r.y + r.height - (overlap.y + overlap.height)},
      {r.x, overlap.y, overlap.x - r.x, overlap.height},
      {overlap.x + overlap.width, overlap.y, r.x + r.width - (overlap.x + overlap.width),
       overlap.height},
  };
  for (const auto& piece : pieces) {
    if (!empty(piece)) out.push_back(piece);
  }
}

struct TopLevel {
  ScreenRect rect;
  bool viewable = false;
  bool opaque = false;  // drawn with no see-through pixels by a program the user looks at
};

std::optional<TopLevel> read_top_level(Display* display, Window window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, window, &a)) return std::nullopt;
  TopLevel t;
  t.rect = {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
  t.viewable = a.map_state == IsViewable;
  // Override-redirect windows are menus, tooltips and a compositor's own overlay, which covers
  // everything; a 32-bit window may be translucent. Neither hides what lies below.
  t.opaque = a.c_class == InputOutput && !a.override_redirect && a.depth != 32;
  return t;
}

// The child of the root that holds `window`: its window manager's frame, or itself.
std::optional<Window> top_level_of(Display* display, Window window) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    platform::XAllocated<Window> free_children(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

// Whether `window` is mapped and wholly covered; nullopt when the stack could not be read (a
// window went away while it was read), which the next change reads again.
std::optional<bool> read_covered(Display* display, Window window) {
  platform::XErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  const auto own = top_level_of(display, window);
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!own || !XQueryTree(display, root, &root_return, &parent, &children, &count))
    return std::nullopt;
  platform::XAllocated<Window> free_children(children);
  XWindowAttributes screen{};
  if (!XGetWindowAttributes(display, root, &screen)) return std::nullopt;

  // Children are listed bottom to top: what follows our own window lies above it.
  const Window* const begin = children;
  const Window* const end = children + count;
  const Window* at = std::find(begin, end, *own);
  if (at == end) return std::nullopt;
  const auto self = read_top_level(display, *own);
  if (!self) return std::nullopt;
  if (!self->viewable) return false;  // unmapped or minimized: the window's own state says so
  std::vector<ScreenRect> above;
  for (const Window* w = at + 1; w != end; ++w) {
    const auto other = read_top_level(display, *w);
    if (other && other->viewable && other->opaque) above.push_back(other->rect);
  }
  if (trap.sync() != Success) return std::nullopt;
  return fully_covered(self->rect, {0, 0, screen.width, screen.height}, above);
}

class CoverageWatch {
 public:
  CoverageWatch(GtkWindow* window, WebKitWebView* view, Display* display)
      : window_(window), view_(view), display_(display) {
    XSelectInput(display_.get(), DefaultRootWindow(display_.get()), SubstructureNotifyMask);
    XFlush(display_.get());
    GIOChannel* channel = g_io_channel_unix_new(ConnectionNumber(display_.get()));
    io_watch_ = g_io_add_watch(channel, G_IO_IN, &CoverageWatch::on_readable, this);
    g_io_channel_unref(channel);
    load_handler_ =
        g_signal_connect(view_, "load-changed", G_CALLBACK(&CoverageWatch::on_load_changed), this);
    schedule();
  }
  ~CoverageWatch() {
    g_signal_handler_disconnect(view_, load_handler_);
    g_source_remove(io_watch_);
    if (recheck_) g_source_remove(recheck_);
  }
  CoverageWatch(const CoverageWatch&) = delete;
  CoverageWatch& operator=(const CoverageWatch&) = delete;

 private:
  static gboolean on_readable(GIOChannel*, GIOCondition, gpointer self) {
    static_cast<CoverageWatch*>(self)->drain_events();
    return G_SOURCE_CONTINUE;
  }

  // Any change of the root's children (mapped, unmapped, moved, resized, restacked) may cover or
  // uncover the window; what changed does not matter, only the stack as it is afterwards.
  void drain_events() {
    bool changed = false;
    while (XPending(display_.get()) > 0) {
      XEvent event;
      XNextEvent(display_.get(), &event);
      changed = true;
    }
    if (changed) schedule();
  }

  void schedule() {
    if (recheck_ == 0) recheck_ = g_timeout_add(kRecheckMs, &CoverageWatch::on_recheck, this);
  }

  static gboolean on_recheck(gpointer self) {
    auto* watch = static_cast<CoverageWatch*>(self);
    watch->recheck_ = 0;
    watch->recheck();
    // Events that arrived with the replies sit in Xlib's queue, where the channel cannot see them.
    watch->drain_events();
    return G_SOURCE_REMOVE;
  }

  void recheck() {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!native) return;
    const auto covered = read_covered(display_.get(), gdk_x11_window_get_xid(native));
    if (!covered || *covered == covered_) return;
    covered_ = *covered;
    mark_page();
  }

  void mark_page() {
    const char* script = covered_
                             ? "document.documentElement.setAttribute('data-window-covered', '')"
                             : "document.documentElement.removeAttribute('data-window-covered')";
    webkit_web_view_evaluate_javascript(view_, script, -1, kCoverageWorld, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // A page loaded while the window is covered starts without the mark.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* watch = static_cast<CoverageWatch*>(self);
    if (event == WEBKIT_LOAD_FINISHED && watch->covered_) watch->mark_page();
  }

  GtkWindow* window_;
  WebKitWebView* view_;  // the window's child: lives as long as the window
  platform::DisplayPtr display_;
  guint io_watch_ = 0;
  guint recheck_ = 0;
  gulong load_handler_ = 0;
  bool covered_ = false;
};

void free_watch(gpointer watch) {
  delete static_cast<CoverageWatch*>(watch);
}

void on_destroy(GtkWidget* window, gpointer) {
  g_object_set_data(G_OBJECT(window), kWatchKey, nullptr);
}

}  // namespace

bool fully_covered(const ScreenRect& area, const ScreenRect& screen,
                   const std::vector<ScreenRect>& above) {
  std::vector<ScreenRect> left, next;
  const ScreenRect seen = intersection(area, screen);
  if (!empty(seen)) left.push_back(seen);
  for (const auto& cover : above) {
    if (left.empty()) break;
    next.clear();
    for (const auto& r : left) subtract(r, cover, next);
    left.swap(next);
  }
  return left.empty();
}

void attach_window_coverage(GtkWindow* window, WebKitWebView* view) {
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) return;
  // A connection of its own: selecting the root's events on GDK's would replace GDK's selection.
  Display* display = XOpenDisplay(gdk_display_get_name(gtk_widget_get_display(GTK_WIDGET(window))));
  if (!display) return;  // without it the window simply counts as seen, as before
  g_object_set_data_full(G_OBJECT(window), kWatchKey, new CoverageWatch(window, view, display),
                         free_watch);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
}

}  // namespace talvora::shell
