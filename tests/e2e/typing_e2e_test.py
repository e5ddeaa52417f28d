#!/usr/bin/env python3
"""Typing the cloud engine's text from the real hotkey into a real GTK window while the keyboard
is grabbed: the user holds the push-to-talk chord again for the next sentence before the first
text is typed (the first text arrives after the release, the second after it, both rows typed),
also with Control+Space and texts that hold spaces; and another client's grab makes the typing
fail, so the row says it was not typed.

Run through ctest (it names the helpers):  typing_e2e_test.py path/to/talvora
"""
import pathlib
import sqlite3
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from dictation import (BINDING, CHORD, IDENTIFIER, CloudDictationTest,  # noqa: E402
                       TextWindow, play_into_microphone, press_chord, release_chord)
from xwindows import KeyboardGrab, map_state, wait_until, x_windows  # noqa: E402

BINARY = None


class TypingUnderGrabs(CloudDictationTest):
    def setUp(self):
        self.services.transcription_received.clear()
        self.gate = threading.Event()
        self.services.transcript_gate = self.gate
        self.program = self.start_program(BINARY, "typing-test-key")
        self.addCleanup(self.gate.set)
        self.overlay = x_windows("Talvora Capture")[0]

    def rows(self):
        database = self.program.data / IDENTIFIER / "talvora.sqlite"
        with sqlite3.connect(database) as db:
            return db.execute("SELECT text, injected FROM history ORDER BY created_at").fetchall()

    def record(self, chord):
        press_chord(chord)
        self.assertTrue(wait_until(lambda: map_state(self.overlay) == "IsViewable"),
                        "the overlay is not shown while recording")
        play_into_microphone(self.speech)

    def stop_captures(self):
        return self.program.recorded()["calls"].count("stop_capture")

    def test_the_next_dictation_held_while_the_first_text_waits(self):
        cases = [
            (BINDING, CHORD, ["first sentence typed. ", "second one too."]),
            ("Ctrl+Space", "ctrl+space", ["a first text with spaces ", "and the next one"]),
        ]
        for binding, chord, texts in cases:
            with self.subTest(binding=binding):
                self.program.bind("ptt", binding)
                self.program.reset_recorder()
                target = TextWindow()
                self.addCleanup(target.close)
                self.services.transcripts = list(texts)
                self.services.transcription_received.clear()
                self.gate.clear()
                try:
                    self.record(chord)
                finally:
                    release_chord(chord)
                self.assertTrue(self.services.transcription_received.wait(30))
                self.services.transcription_received.clear()
                # The user holds the chord for the next sentence; then the first text comes.
                press_chord(chord)
                try:
                    self.assertTrue(wait_until(lambda: self.program.recorded()["calls"].count(
                        "start_capture") == 2), "the second dictation did not start")
                    self.gate.set()
                    time.sleep(1)
                    self.assertEqual(target.text(), "", "typed into the held chord's grab")
                    play_into_microphone(self.speech)
                    self.assertEqual(self.stop_captures(), 1,
                                     "the second recording stopped while the chord was held")
                    self.assertEqual(map_state(self.overlay), "IsViewable")
                finally:
                    release_chord(chord)
                self.assertTrue(wait_until(lambda: target.text() == "".join(texts), timeout=30),
                                f"typed {target.text()!r}")
                self.assertEqual(self.stop_captures(), 2)
                self.assertTrue(wait_until(lambda: len(self.rows()) == 2))
                self.assertEqual(self.rows(), [(texts[0], 1), (texts[1], 1)])
                self.program.session.invoke("clear_history")
                target.close()

    def test_typing_into_another_clients_grab_is_not_typed(self):
        self.program.bind("ptt")
        target = TextWindow()
        self.addCleanup(target.close)
        self.services.transcripts = ["never typed into a menu"]
        try:
            self.record(CHORD)
        finally:
            release_chord()
        self.assertTrue(self.services.transcription_received.wait(30))
        grab = KeyboardGrab()  # a menu opens before the text comes
        self.addCleanup(grab.close)
        self.gate.set()
        self.assertTrue(wait_until(lambda: len(self.rows()) == 1, timeout=30))
        self.assertEqual(self.rows(), [("never typed into a menu", 0)])
        grab.close()
        time.sleep(0.3)
        self.assertEqual(target.text(), "")


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
