#!/usr/bin/env python3
"""Push-to-talk from the user's physical keyboard (Xvfb's own keyboard device): the chord's key is
let go, and its modifiers 50-150 ms later, after the text has started to come; two dictations in
a row arrive exact, capitals and shifted punctuation included, and afterwards no key is down on
any keyboard device. With Ctrl+Shift+F9 and with Ctrl+Shift+Space.

Run through ctest (it names the helpers):  typing_chord_keys_e2e_test.py path/to/talvora
"""
import pathlib
import sqlite3
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from dictation import IDENTIFIER, CloudDictationTest, TextWindow, play_into_microphone  # noqa: E402
from physical_keyboard import PhysicalKeyboard  # noqa: E402
from xwindows import map_state, wait_until, x_windows  # noqa: E402

BINARY = None
TEXTS = ["Second ¥ one. ", "price: 5 € or ¥ (Done)!"]


class ChordFromThePhysicalKeyboard(CloudDictationTest):
    def setUp(self):
        self.gate = threading.Event()
        self.services.transcript_gate = self.gate
        self.addCleanup(self.gate.set)
        self.program = self.start_program(BINARY, "chord-keys-key")
        self.overlay = x_windows("Talvora Capture")[0]
        self.keyboard = PhysicalKeyboard()
        self.addCleanup(self.keyboard.close)

    def rows(self):
        database = self.program.data / IDENTIFIER / "talvora.sqlite"
        with sqlite3.connect(database) as db:
            return db.execute("SELECT text, injected FROM history ORDER BY created_at").fetchall()

    def dictate(self, key, modifiers_after_s):
        self.services.transcription_received.clear()
        self.gate.clear()
        self.keyboard.press("Control_L", "Shift_L", key)
        try:
            self.assertTrue(wait_until(lambda: map_state(self.overlay) == "IsViewable"),
                            "the overlay is not shown while recording")
            play_into_microphone(self.speech)
            self.keyboard.release(key)
            self.assertTrue(self.services.transcription_received.wait(30))
            self.gate.set()  # the text comes while Ctrl and Shift are still held
            time.sleep(modifiers_after_s)
        finally:
            self.keyboard.release(key, "Shift_L", "Control_L")

    def test_two_dictations_in_a_row_arrive_exact_and_leave_no_key_down(self):
        for binding, key in [("Ctrl+Shift+F9", "F9"), ("Ctrl+Shift+Space", "space")]:
            with self.subTest(binding=binding):
                self.program.bind("ptt", binding)
                self.program.session.invoke("clear_history")
                target = TextWindow()
                self.addCleanup(target.close)
                self.services.transcripts = list(TEXTS)
                for text, after in zip(TEXTS, [0.05, 0.15]):
                    self.dictate(key, after)
                    self.assertTrue(wait_until(lambda: text in (target.text() or ""), timeout=30),
                                    f"typed {target.text()!r}")
                self.assertEqual(target.text(), "".join(TEXTS))
                self.assertTrue(wait_until(lambda: len(self.rows()) == 2))
                self.assertEqual(self.rows(), [(TEXTS[0], 1), (TEXTS[1], 1)])
                self.assertEqual(self.keyboard.keys_down_on_every_keyboard(), [])
                target.close()


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
