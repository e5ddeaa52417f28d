#!/usr/bin/env python3
"""Ending the program while a typing waits for the user's held push-to-talk chord: one SIGTERM
ends it within its 30 s bound, with the waiting dictation stored as not typed; a second SIGTERM
ends it at once. Either way the X server is left as it was: the key codes the typer borrowed for
an earlier text given back, its record under XDG_RUNTIME_DIR gone, no grab.

Run through ctest (it names the helpers):  typing_end_e2e_test.py path/to/talvora
"""
import os
import pathlib
import signal
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from dictation import (IDENTIFIER, CloudDictationTest, TextWindow,  # noqa: E402
                       play_into_microphone, press_chord, release_chord)
from webdriver import process_state  # noqa: E402
from xwindows import KeyboardGrab, map_state, wait_until, x_windows  # noqa: E402

BINARY = None
END_BOUND_S = 30  # the program's own bound for finishing work at its end
# The first needs borrowed key codes, which go back once the window has read them.
TEXTS = ["first € and ¥ typed. ", "second waits for the chord", "third"]


def running(pid):
    return process_state(pid) not in (None, "Z")


def keymap():
    return subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], "-"], capture_output=True,
                          text=True, check=True).stdout


def typer_records():
    folder = pathlib.Path(os.environ["XDG_RUNTIME_DIR"]) / "talvora"
    return sorted(path.name for path in folder.glob("typer-*.rec"))


class EndWhileTypingWaits(CloudDictationTest):
    def setUp(self):
        self.keymap_before = keymap()
        self.services.transcripts = list(TEXTS)
        self.services.transcription_received.clear()
        self.gate = threading.Event()
        self.services.transcript_gate = self.gate
        self.program = self.start_program(BINARY, "typing-end-key")
        self.addCleanup(self.gate.set)
        self.program.bind("ptt")
        self.overlay = x_windows("Talvora Capture")[0]
        self.target = TextWindow()
        self.addCleanup(self.target.close)
        self.pid = self.program.session.program_pid

    def dictate(self):
        press_chord()
        try:
            self.assertTrue(wait_until(lambda: map_state(self.overlay) == "IsViewable"),
                            "the overlay is not shown while recording")
            play_into_microphone(self.speech)
        finally:
            release_chord()
        self.assertTrue(self.services.transcription_received.wait(30))
        self.services.transcription_received.clear()

    def rows(self):
        database = self.program.data / IDENTIFIER / "talvora.sqlite"
        with sqlite3.connect(database) as db:
            return db.execute("SELECT text, injected FROM history ORDER BY created_at").fetchall()

    def hold_the_chord_while_the_second_text_waits(self):
        self.gate.set()
        self.dictate()
        self.assertTrue(wait_until(lambda: self.target.text() == TEXTS[0], timeout=30),
                        f"typed {self.target.text()!r}")
        self.gate.clear()
        self.dictate()
        press_chord()  # held for the next sentence when the second text comes
        self.addCleanup(release_chord)
        self.assertTrue(wait_until(lambda: self.program.recorded()["calls"].count(
            "start_capture") == 3), "the third dictation did not start")
        self.gate.set()
        time.sleep(1)
        self.assertEqual(self.target.text(), TEXTS[0], "typed into the held chord's grab")

    def assert_the_server_left_as_it_was(self):
        release_chord()
        self.assertEqual(typer_records(), [], "the typer's record is left behind")
        self.assertEqual(keymap(), self.keymap_before, "borrowed key codes are left mapped")
        KeyboardGrab().close()  # nothing holds the keyboard
        self.assertEqual(self.target.text(), TEXTS[0])

    def test_sigterm_ends_within_the_bound_with_the_waiting_text_stored(self):
        self.hold_the_chord_while_the_second_text_waits()
        os.kill(self.pid, signal.SIGTERM)
        quit_at = time.time()
        self.assertTrue(wait_until(lambda: not running(self.pid), timeout=END_BOUND_S + 1),
                        "the program did not end within its bound")
        self.assertLess(time.time() - quit_at, END_BOUND_S)
        self.assertEqual(self.rows()[:2], [(TEXTS[0], 1), (TEXTS[1], 0)])
        self.assert_the_server_left_as_it_was()

    def test_a_second_sigterm_ends_at_once(self):
        self.hold_the_chord_while_the_second_text_waits()
        os.kill(self.pid, signal.SIGTERM)
        time.sleep(0.5)
        os.kill(self.pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: not running(self.pid), timeout=5),
                        "the second SIGTERM did not end the program at once")
        self.assert_the_server_left_as_it_was()


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
