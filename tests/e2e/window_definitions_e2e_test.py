#!/usr/bin/env python3
"""Both windows as the X server and the window manager see them: sizes, the main window's
minimum size and centring, the overlay's fixed size, keep-above, skip-taskbar, no focus, and
where the overlay reappears.

Run inside scripts/with-test-env.sh:  window_definitions_e2e_test.py path/to/talvora
"""
import pathlib
import re
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from webdriver import Session  # noqa: E402
from xwindows import (PlainWindow, active_window, geometry, map_state,  # noqa: E402
                      screen_size, wait_until, window_info, x_windows, xprop)

BINARY = None


def size_hints(window_id):
    """The minimum and maximum size the window asks for, as (w, h) or None."""
    hints = xprop(window_id, "WM_NORMAL_HINTS")

    def pair(name):
        match = re.search(rf"program specified {name} size: (\d+) by (\d+)", hints)
        return (int(match.group(1)), int(match.group(2))) if match else None

    return pair("minimum"), pair("maximum")


def stacking_order():
    """Client windows from the bottom up, as the window manager stacks them."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True,
                         text=True).stdout
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def net_wm_state(window_id):
    return set(re.findall(r"_NET_WM_STATE_\w+", xprop(window_id, "_NET_WM_STATE")))


class WindowDefinitions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session.ready(BINARY, "return document.readyState === 'complete' && "
                                            "!!window.talvoraShell")
        try:
            mains, overlays = x_windows("Talvora"), x_windows("Talvora Capture")
            assert len(mains) == 1 and len(overlays) == 1, (mains, overlays)
            cls.main, cls.overlay = mains[0], overlays[0]
        except BaseException:
            cls.session.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def set_overlay_state(self, state):
        reply = self.session.invoke("set_overlay_state", {"state": state})
        self.assertEqual(reply, {"ok": None})

    def test_main_window_is_centred_at_its_size_with_its_minimum_and_no_system_frame(self):
        width, height = screen_size()
        self.assertEqual(geometry(self.main),
                         ((width - 1100) // 2, (height - 740) // 2, 1100, 740))
        self.assertEqual(size_hints(self.main), ((880, 580), None))
        self.assertEqual(map_state(self.main), "IsViewable")
        self.assertEqual(active_window(), self.main)
        # Motif hints with decorations 0: the window manager draws no title bar or border.
        self.assertRegex(xprop(self.main, "_MOTIF_WM_HINTS"), r"= 0x2, 0x0, 0x0")
        self.assertFalse(net_wm_state(self.main) & {"_NET_WM_STATE_ABOVE",
                                                    "_NET_WM_STATE_SKIP_TASKBAR"})

    def test_overlay_is_hidden_fixed_in_size_above_others_out_of_the_taskbar_and_unfocused(self):
        self.assertEqual(map_state(self.overlay), "IsUnMapped")
        self.assertEqual(geometry(self.overlay)[2:], (240, 88))
        # A visual with an alpha channel, so what lies behind shows where the page draws nothing.
        self.assertIn("Depth: 32", window_info(self.overlay))

        focused = active_window()
        self.set_overlay_state("recording")
        self.assertTrue(wait_until(lambda: map_state(self.overlay) == "IsViewable"))
        self.assertTrue(wait_until(lambda: {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}
                                   <= net_wm_state(self.overlay)), net_wm_state(self.overlay))
        self.assertEqual(geometry(self.overlay)[2:], (240, 88))
        self.assertEqual(size_hints(self.overlay), ((240, 88), (240, 88)))
        self.assertIn("Client accepts input or input focus: False", xprop(self.overlay, "WM_HINTS"))
        self.assertEqual(active_window(), focused)
        order = stacking_order()
        self.assertGreater(order.index(int(self.overlay)), order.index(int(self.main)))
        self.set_overlay_state("idle")
        self.assertTrue(wait_until(lambda: map_state(self.overlay) == "IsUnMapped"))

    def test_overlay_reappears_where_it_was(self):
        self.set_overlay_state("recording")
        self.assertTrue(wait_until(lambda: map_state(self.overlay) == "IsViewable"))
        first = geometry(self.overlay)
        for state in ("idle", "transcribing", "idle", "error"):
            self.set_overlay_state(state)
            expected = "IsUnMapped" if state == "idle" else "IsViewable"
            self.assertTrue(wait_until(lambda: map_state(self.overlay) == expected))
            if expected == "IsViewable":
                self.assertEqual(geometry(self.overlay), first)
        self.set_overlay_state("idle")

    def test_page_animations_pause_only_while_other_windows_cover_every_pixel_of_it(self):
        # An endless animation of the theme, as the title bar shows while recording.
        self.session.execute("const e = document.createElement('span'); e.id = 'pulse-probe';"
                             " e.className = 'animate-pulse-rec'; document.body.append(e);")
        play_state = lambda: self.session.execute(  # noqa: E731
            "return document.getElementById('pulse-probe').getAnimations()[0].playState")
        x, y, width, height = geometry(self.main)
        screen_width, screen_height = screen_size()
        cover = PlainWindow(0, 0, screen_width, screen_height)
        try:
            self.assertEqual(play_state(), "running")
            cover.show()
            self.assertTrue(wait_until(lambda: play_state() == "paused"), "covered")
            # Half of it in view again: the window manager keeps the cover where it is moved.
            cover.move(x + width // 2, 0)
            self.assertTrue(wait_until(lambda: play_state() == "running"), "half uncovered")
            cover.move(0, 0)
            self.assertTrue(wait_until(lambda: play_state() == "paused"), "covered again")
            cover.hide()
            self.assertTrue(wait_until(lambda: play_state() == "running"), "cover unmapped")
        finally:
            cover.close()
            self.session.execute("document.getElementById('pulse-probe').remove()")

if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
