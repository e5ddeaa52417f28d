#!/usr/bin/env python3
"""The hotkey works from its first press after start, however slowly the main page loads, and
from a press while the page loads again: the pages' scripts are made to arrive seconds late (a
test build's delay), and the chord is pressed the moment the program holds it, or while the new
page waits for its scripts.

Run through ctest:  startup_hotkey_e2e_test.py path/to/talvora
"""
import os
import pathlib
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from dictation import (CONTROL_SHIFT, IDENTIFIER, XK_F9, press_chord,  # noqa: E402
                       release_chord, write_settings_database)
from webdriver import Session, WebDriverError  # noqa: E402
from xwindows import chord_grabbed, map_state, wait_until, x_windows  # noqa: E402

BINARY = None
SCRIPT_DELAY_MS = 4000


def store_settings(app_dir):
    app_dir.mkdir(parents=True)
    write_settings_database(app_dir / "talvora.sqlite")


class PressWhileThePageLoads(unittest.TestCase):
    def start(self):
        """The program on the stored settings with its scripts held back; the session, whose
        commands do not wait for a page to load, and the time it started."""
        data = pathlib.Path(tempfile.mkdtemp(prefix="talvora-e2e-"))
        self.addCleanup(shutil.rmtree, data, ignore_errors=True)
        store_settings(data / IDENTIFIER)
        env = dict(os.environ, XDG_DATA_HOME=str(data),
                   TALVORA_TEST_SCRIPT_DELAY_MS=str(SCRIPT_DELAY_MS))
        session = Session(BINARY, env=env, page_load_strategy="none")
        self.addCleanup(session.close)
        return session, time.time()

    def assert_press_starts_a_dictation(self, started):
        press_chord()
        self.addCleanup(release_chord)
        overlays = x_windows("Talvora Capture")
        self.assertEqual(len(overlays), 1)
        # The press is answered once the page listens: a recording starts and shows the overlay.
        self.assertTrue(
            wait_until(lambda: map_state(overlays[0]) == "IsViewable",
                       timeout=SCRIPT_DELAY_MS / 1000 + 20),
            f"the press {time.time() - started:.1f} s after start started no dictation")

    def test_the_first_press_starts_a_dictation_while_the_page_loads(self):
        _, started = self.start()
        self.assertTrue(wait_until(lambda: chord_grabbed(XK_F9, CONTROL_SHIFT), timeout=60),
                        "the stored chord was never registered")
        self.assert_press_starts_a_dictation(started)

    def test_a_press_while_the_main_page_reloads_starts_a_dictation(self):
        session, started = self.start()
        self.assertTrue(wait_until(lambda: chord_grabbed(XK_F9, CONTROL_SHIFT), timeout=60),
                        "the stored chord was never registered")
        session.wait_for("return !!window.talvoraShell", timeout=30)
        # The old document carries a mark, so that the new one, still waiting for its scripts
        # (and so not listening), can be told from it.
        session.execute("window.__before_reload = true; setTimeout(() => location.reload()); return 1")

        def new_page_waits_for_its_scripts():
            try:
                return session.execute("return !window.__before_reload && !window.talvoraShell")
            except WebDriverError:  # between the two documents
                return False

        self.assertTrue(wait_until(new_page_waits_for_its_scripts, timeout=20))
        self.assert_press_starts_a_dictation(started)


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
