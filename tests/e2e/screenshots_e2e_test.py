#!/usr/bin/env python3
"""Screenshots of the real program, as the screen shows them: the splash, the main layout with a
notice, and the overlay's pill over another window (the whole screen, so that its transparency
shows). Written to $TALVORA_TEST_OUTPUT/screenshots.

The program runs here as on a desktop, with WebKit's compositing on: without it the transparent
overlay is painted without being cleared first.

Run through ctest (it names the helpers):  screenshots_e2e_test.py path/to/talvora
"""
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from dictation import (CONTROL_SHIFT, IDENTIFIER, XK_F9, Program, TextWindow,  # noqa: E402
                       play_into_microphone, press_chord, release_chord, speech_file,
                       write_settings_database)
from xwindows import (active_window, chord_grabbed, geometry, map_state,  # noqa: E402
                      wait_until, x_windows)

BINARY = None
OUTPUT = pathlib.Path(os.environ.get("TALVORA_TEST_OUTPUT", "build/test-output")) / "screenshots"
DESKTOP = {k: v for k, v in os.environ.items() if k != "WEBKIT_DISABLE_COMPOSITING_MODE"}
ACCENT = "#7dd3fc"
SIGNAL_OK = "#4ade80"
TEXT_MID = "#a7b0bf"


def not_a_database(app_dir):
    app_dir.mkdir(parents=True)
    (app_dir / "talvora.sqlite").write_bytes(random.Random(7).randbytes(64 * 1024))


def capture_screen(name):
    OUTPUT.mkdir(parents=True, exist_ok=True)
    path = OUTPUT / name
    subprocess.run(["import", "-window", "root", str(path)], check=True)
    return path


def crop(source, name, box, margin=0):
    x, y, width, height = box
    path = OUTPUT / name
    subprocess.run(["convert", str(source), "-crop",
                    f"{width + 2 * margin}x{height + 2 * margin}+{max(0, x - margin)}+"
                    f"{max(0, y - margin)}", "+repage", str(path)], check=True)
    return path


def pixels_of_colour(path, box, colour):
    """How many pixels in `box` of the picture are close to `colour`."""
    x, y, width, height = box
    out = subprocess.run(["convert", str(path), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-fuzz", "4%", "-fill", "black", "+opaque", colour,
                          "-fill", "white", "-opaque", colour, "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return round(float(out) * width * height)


def screen_shows(name, box, colour):
    """Captures the screen until `box` shows `colour` (a view presents its first frame a moment
    after its window is first mapped); returns the capture."""
    found = None

    def shown():
        nonlocal found
        found = capture_screen(name)
        return pixels_of_colour(found, box, colour) >= 12

    if not wait_until(shown, timeout=15):
        raise AssertionError(f"{colour} never showed in {box} of the screen")
    return found


class Screenshots(unittest.TestCase):
    def test_1_splash_while_the_database_is_not_open(self):
        # A file in the database's place that is not one: the page waits on its splash and says
        # why, with no hotkey. Once the file is moved away, it goes on as after any start.
        program = Program(BINARY, model=None, main_layout=False, env=DESKTOP,
                          data_setup=not_a_database)
        self.addCleanup(program.close)
        session = program.session
        main = x_windows("Talvora")[0]
        self.assertTrue(wait_until(lambda: map_state(main) == "IsViewable"))
        session.wait_for("return document.body.innerText.includes('Starting Talvora')")
        self.assertFalse(session.execute("return !!document.querySelector('header')"))
        box = geometry(main)
        crop(screen_shows("screen-splash.png", box, TEXT_MID), "splash.png", box)
        session.wait_for("return document.body.innerText.includes('is not a database file')",
                         timeout=20)
        time.sleep(0.3)
        crop(capture_screen("screen-splash-failed.png"), "splash-failed.png", box)
        self.assertFalse(chord_grabbed(XK_F9, CONTROL_SHIFT))

        # The user moves the file away and puts back a database of theirs in one step (a link
        # and a rename), so the program cannot make a new one in between.
        database = program.data / IDENTIFIER / "talvora.sqlite"
        garbage = database.read_bytes()
        restored = database.with_suffix(".restored")
        write_settings_database(restored)
        os.link(database, database.with_suffix(".moved"))
        os.replace(restored, database)
        session.wait_for("return !document.body.innerText.includes('Starting Talvora')",
                         timeout=20)
        self.assertTrue(wait_until(lambda: chord_grabbed(XK_F9, CONTROL_SHIFT), timeout=20),
                        "the stored chord was not registered once the database opened")
        self.assertEqual(database.with_suffix(".moved").read_bytes(), garbage)
        # The next program registers the same chord.
        program.close()
        self.assertTrue(wait_until(lambda: not chord_grabbed(XK_F9, CONTROL_SHIFT), timeout=20))

    def test_2_overlay_over_a_window_and_the_main_layout_with_a_notice(self):
        program = Program(BINARY, env=DESKTOP)
        self.addCleanup(program.close)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        program.bind("ptt")
        program.show_main_layout()  # loaded again, so the page shows the binding it now has
        # A window filling the screen, so the overlay floats over it wherever it appears.
        target = TextWindow()
        self.addCleanup(target.close)
        subprocess.run(["xdotool", "windowsize", target.window, "1600", "1000"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "2", "    return render(<CaptureOverlay />);"
                        "  // the pill floats over whatever is below it"], check=True)
        overlay = x_windows("Talvora Capture")[0]
        # The main window above it, without the focus: its page has the whole dictation to draw
        # itself again before the notice is captured, and the overlay appears over the text.
        main = x_windows("Talvora")[0]
        subprocess.run(["xdotool", "windowraise", main], check=True)
        self.assertEqual(active_window(), target.window)

        press_chord()
        try:
            self.assertTrue(wait_until(lambda: map_state(overlay) == "IsViewable"))
            box = geometry(overlay)
            screen = screen_shows("screen-overlay.png", box, ACCENT)
            crop(screen, "overlay.png", box, margin=24)
            play_into_microphone(speech_file(folder.name))
        finally:
            release_chord()
        program.wait_for_notice("Transcribed")
        self.assertTrue(wait_until(lambda: map_state(overlay) == "IsUnMapped"))

        box = geometry(main)
        crop(screen_shows("screen-main.png", box, SIGNAL_OK), "main-layout.png", box)


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
