#!/usr/bin/env python3
"""Moving and resizing the frameless main window with real pointer events (XTEST through
xdotool) under openbox, read back with xwininfo.

Run inside scripts/with-test-env.sh:  window_frame_e2e_test.py path/to/talvora
"""
import pathlib
import subprocess
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from webdriver import Session  # noqa: E402
from xwindows import (geometry, map_state, pointer_cursor, wait_until, x_windows,  # noqa: E402
                      xprop)

BINARY = None
MIN_SIZE = (880, 580)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def press_and_drag(start, delta, until, timeout=5):
    """Presses the primary button at `start`, moves by `delta` and holds there until `until()`
    is true (the window manager has taken over), then releases. Returns what `until()` gave."""
    x, y = start
    xdotool("mousemove", x, y)
    time.sleep(0.1)
    xdotool("mousedown", 1)
    time.sleep(0.1)
    target = (x + delta[0], y + delta[1])
    xdotool("mousemove", target[0] - 1, target[1])
    jitter = 0

    def moved():
        nonlocal jitter
        # Each step is a real motion event, so a window manager that took over late still follows.
        jitter ^= 1
        xdotool("mousemove", target[0] - jitter, target[1])
        return until()

    done = wait_until(moved, timeout=timeout)
    xdotool("mousemove", *target)
    time.sleep(0.2)
    xdotool("mouseup", 1)
    time.sleep(0.2)
    return done


class WindowFrame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session.ready(BINARY, "return document.readyState === 'complete' && "
                                            "!!document.querySelector('.titlebar')")
        windows = x_windows("Talvora")
        if len(windows) != 1:
            cls.session.close()
            raise AssertionError(f"one main window expected: {windows}")
        cls.window = windows[0]

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def element_centre(self, selector):
        """Screen position of the centre of the first element matching `selector`."""
        rect = self.session.execute(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
        x, y, _, _ = geometry(self.window)
        return (int(x + rect[0]), int(y + rect[1]))

    def title_bar_point(self):
        """A point of the title bar outside its buttons: the name at its left end."""
        x, y, _, _ = geometry(self.window)
        height = self.session.execute(
            "return document.querySelector('.titlebar').getBoundingClientRect().height")
        return (x + 300, y + int(height // 2))

    def test_1_press_on_the_title_bar_moves_the_window(self):
        x, y, w, h = geometry(self.window)
        moved = press_and_drag(self.title_bar_point(), (100, 50),
                               lambda: geometry(self.window)[:2] == (x + 100, y + 50))
        self.assertTrue(moved, geometry(self.window))
        self.assertEqual(geometry(self.window), (x + 100, y + 50, w, h))

    def test_2_press_on_the_page_below_the_title_bar_moves_nothing(self):
        before = geometry(self.window)
        x, y, w, h = before
        press_and_drag((x + w // 2, y + h // 2), (80, 40),
                       lambda: geometry(self.window) != before, timeout=1.5)
        self.assertEqual(geometry(self.window), before)

    def test_3_title_bar_buttons_take_clicks_and_do_not_move_the_window(self):
        before = geometry(self.window)
        minimize = self.element_centre("button[aria-label=Minimize]")
        press_and_drag(minimize, (120, 60), lambda: geometry(self.window) != before, timeout=1.5)
        self.assertEqual(geometry(self.window), before)
        self.assertEqual(map_state(self.window), "IsViewable", "a press dragged off is no click")

        xdotool("mousemove", *minimize)
        time.sleep(0.1)
        xdotool("click", 1)
        self.assertTrue(wait_until(lambda: map_state(self.window) == "IsUnMapped"))
        self.assertIn("Iconic", xprop(self.window, "WM_STATE"))
        xdotool("windowactivate", self.window)
        self.assertTrue(wait_until(lambda: map_state(self.window) == "IsViewable"))
        self.assertEqual(geometry(self.window), before)

    def test_4_border_and_corner_resize_down_to_the_minimum_size(self):
        x, y, w, h = geometry(self.window)
        # The bottom-right corner dragged far in stops at the minimum size.
        press_and_drag((x + w - 2, y + h - 2), (-400, -300),
                       lambda: geometry(self.window)[2:] == MIN_SIZE)
        self.assertEqual(geometry(self.window), (x, y) + MIN_SIZE)

        w, h = MIN_SIZE
        press_and_drag((x + w - 2, y + h // 2), (100, 0),
                       lambda: geometry(self.window)[2] == w + 100)
        self.assertEqual(geometry(self.window), (x, y, w + 100, h))

        w += 100
        press_and_drag((x + w // 2, y + h - 2), (0, 60),
                       lambda: geometry(self.window)[3] == h + 60)
        self.assertEqual(geometry(self.window), (x, y, w, h + 60))

        h += 60
        press_and_drag((x + w - 3, y + h - 3), (40, 30),
                       lambda: geometry(self.window)[2:] == (w + 40, h + 30))
        self.assertEqual(geometry(self.window), (x, y, w + 40, h + 30))

        # The right border dragged far left stops at the minimum width.
        w += 40
        h += 30
        press_and_drag((x + w - 2, y + h // 2), (-500, 0),
                       lambda: geometry(self.window)[2] == MIN_SIZE[0])
        self.assertEqual(geometry(self.window), (x, y, MIN_SIZE[0], h))

    def test_5_the_border_shows_resize_cursors_and_the_page_gets_its_own_back(self):
        x, y, w, h = geometry(self.window)
        xdotool("mousemove", x + w // 2, y + h // 2)
        time.sleep(0.3)
        inside = pointer_cursor()
        shapes = []
        for px, py in ((x + w - 2, y + h // 2), (x + w // 2, y + h - 2), (x + w - 2, y + h - 2)):
            xdotool("mousemove", px, py)
            # The shape changes once the motion has reached the program.
            self.assertTrue(wait_until(lambda: pointer_cursor() not in [inside] + shapes), (px, py))
            shapes.append(pointer_cursor())
        xdotool("mousemove", x + w // 2 + 5, y + h // 2 + 5)
        self.assertTrue(wait_until(lambda: pointer_cursor() == inside))

if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
