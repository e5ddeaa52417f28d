#pragma once
// Whether a window can be seen at all: worked out from the windows stacked above it, since a
// compositing manager never lets the X server report a window as covered.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

namespace talvora::shell {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// True when no pixel of `area` inside `screen` is left uncovered by `above`; an area wholly off
// the screen counts as covered, one with a single visible pixel does not.
bool fully_covered(const ScreenRect& area, const ScreenRect& screen,
                   const std::vector<ScreenRect>& above);

// While the window is mapped but wholly covered by opaque windows, the root element of the
// view's page carries the attribute `data-window-covered`; it goes as soon as a pixel of the
// window can be seen again.
void attach_window_coverage(GtkWindow* window, WebKitWebView* view);

}  // namespace talvora::shell
