// Whether the windows above a window leave any pixel of it in view.
#include "shell/gtk/window_coverage.h"

#include <gtest/gtest.h>

namespace talvora::shell {
namespace {

// Runs fully_covered over a table of window layouts on one screen, each row giving the window's
// area, the windows above it and the expected answer. Only pixels on the screen count, so a window
// wholly outside it is covered with nothing above.
struct Case {
  const char* what;
  ScreenRect area;
  std::vector<ScreenRect> above;
  bool covered;
};

TEST(WindowCoverage, CoveredOnlyWhenNoPixelOnTheScreenIsLeft) {
  const ScreenRect screen{0, 0, 1600, 1000};
  // Rectangles are x, y, width, height: this one spans columns 250 to 1349 and rows 130 to 869.
  const ScreenRect window{250, 130, 1100, 740};
  // In the corner row the second piece stops at column 1348, leaving only pixel (1349, 869) in
  // view.
  const Case cases[] = {
      {"nothing above", window, {}, false},
      {"one window exactly over it", window, {window}, true},
      {"one larger window", window, {{0, 0, 1600, 1000}}, true},
      {"two halves side by side", window, {{250, 130, 550, 740}, {800, 130, 550, 740}}, true},
      {"four overlapping pieces",
       window,
       {{200, 100, 700, 500}, {700, 100, 700, 500}, {200, 500, 700, 400}, {700, 500, 700, 400}},
       true},
      {"one column of pixels left", window, {{251, 130, 1099, 740}}, false},
      {"one pixel left at a corner", window, {{250, 130, 1100, 739}, {250, 869, 1099, 1}}, false},
      {"half of it", window, {{250, 130, 550, 740}}, false},
      {"windows beside it", window, {{0, 0, 250, 1000}, {1350, 0, 250, 1000}}, false},
      {"half off the screen, the rest covered", {-550, 130, 1100, 740}, {{0, 0, 600, 1000}}, true},
      {"half off the screen, the rest in view",
       {-550, 130, 1100, 740},
       {{-550, 130, 550, 740}},
       false},
      {"wholly off the screen", {1700, 130, 1100, 740}, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fully_covered(c.area, screen, c.above), c.covered) << c.what;
  }
}

}  // namespace
}  // namespace talvora::shell
