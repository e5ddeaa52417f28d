#!/usr/bin/env python3
"""Dictation from the hotkey in the real program: a real key press of the bound chord (XTEST),
the main page's start and stop calls, speech played into the virtual microphone, the generated
model's text typed into a focused window and stored in the history, the title bar's status, the
notices and the overlay window. Both hotkey modes, and a dictation that fails on silence.

Run through ctest (it names the helpers):  dictation_e2e_test.py path/to/talvora
"""
import pathlib
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from dictation import (Program, TextWindow, play_into_microphone, press_chord,  # noqa: E402
                       release_chord, speech_file, tap_chord)
from xwindows import map_state, wait_until, x_windows  # noqa: E402

BINARY = None
SILENCE = "Microphone returned silence. Check your input device."


class HotkeyDictation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.speech = speech_file(cls.folder.name)
        cls.program = Program(BINARY)

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.folder.cleanup()

    def setUp(self):
        self.target = TextWindow()
        self.addCleanup(self.target.close)
        self.overlay = x_windows("Talvora Capture")[0]
        self.program.reset_recorder()

    def overlay_mapped(self):
        return map_state(self.overlay) == "IsViewable"

    def wait_listening(self):
        self.assertTrue(wait_until(self.overlay_mapped), "the overlay is not shown while recording")
        self.program.session.wait_for("return window.e2e.status.includes('Listening')")
        self.program.wait_in_overlay(
            "return document.querySelector('[data-testid=overlay-state]').textContent"
            " === 'Listening'")

    def assert_transcribed_and_typed(self):
        self.program.wait_for_notice("Transcribed")
        self.assertTrue(wait_until(lambda: not self.overlay_mapped()),
                        "the overlay is still shown after the dictation")
        text = self.program.newest_history_text()
        # Random weights make meaningless text, but never none for speech.
        self.assertNotEqual(text.strip(), "")
        self.assertTrue(wait_until(lambda: self.target.text() == text),
                        f"typed {self.target.text()!r}, stored {text!r}")
        seen = self.program.recorded()
        self.assertEqual(seen["status"], ["Listening", "Transcribing", ""])
        self.assertEqual(seen["notices"], ["Transcribed"])
        self.assertEqual([c for c in seen["calls"] if c.endswith("_capture")],
                         ["start_capture", "stop_capture"])

    def test_1_push_to_talk_records_while_the_chord_is_held(self):
        self.program.bind("ptt")
        press_chord()
        try:
            self.wait_listening()
            play_into_microphone(self.speech)
        finally:
            release_chord()
        self.assert_transcribed_and_typed()

    def test_2_toggle_starts_on_one_press_and_stops_on_the_next(self):
        self.program.bind("toggle")
        tap_chord()
        self.wait_listening()
        play_into_microphone(self.speech)
        # The release of the first press changed nothing: still recording.
        self.assertTrue(self.overlay_mapped())
        tap_chord()
        self.assert_transcribed_and_typed()

    def test_3_a_silent_recording_fails_with_its_notice_and_the_overlay_says_error(self):
        self.program.bind("ptt")
        press_chord()
        try:
            self.wait_listening()
            time.sleep(1)  # only the silence that keeps the virtual microphone running
        finally:
            release_chord()
        self.program.wait_for_notice(SILENCE)
        self.assertEqual(self.program.session.execute(
            "return document.querySelector('[role=alert]').textContent"), SILENCE)
        # The overlay stays shown, saying what happened, until the next dictation.
        time.sleep(0.3)
        self.assertTrue(self.overlay_mapped())
        overlay = self.program.in_overlay(
            "return [document.querySelector('[data-testid=overlay-state]').textContent,"
            " [...document.querySelectorAll('[data-testid=overlay-bar]')]"
            "   .map((bar) => getComputedStyle(bar).backgroundColor)]")
        self.assertEqual(overlay[0], "Error")
        self.assertEqual(set(overlay[1]), {"rgb(248, 113, 113)"})
        seen = self.program.recorded()
        self.assertEqual(seen["status"], ["Listening", "Transcribing", ""])
        self.assertEqual(self.target.text(), "")


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
