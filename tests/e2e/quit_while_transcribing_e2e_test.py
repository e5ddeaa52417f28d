#!/usr/bin/env python3
"""Ending the program while a dictation is being transcribed: the cloud engine answers 2 s after
the quit (SIGTERM, or a click on the main window's Close button); the windows are hidden at once,
the text is still typed and stored, and then the program ends by itself within its bound. A
recording still running at the quit is transcribed as a release would; a download in progress
stops and leaves no part file.

Run through ctest (it names the helpers):  quit_while_transcribing_e2e_test.py path/to/talvora
"""
import os
import pathlib
import signal
import sqlite3
import sys
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from dictation import (IDENTIFIER, CloudDictationTest, TextWindow,  # noqa: E402
                       play_into_microphone, press_chord, release_chord)
from webdriver import WebDriverError, process_state  # noqa: E402
from xwindows import map_state, wait_until, x_windows  # noqa: E402

BINARY = None
TRANSCRIPT = "stored and typed after the quit"
ANSWER_AFTER_QUIT_S = 2
END_BOUND_S = 30  # the program's own bound for finishing work at its end


def running(pid):
    return process_state(pid) not in (None, "Z")


class QuitWhileTranscribing(CloudDictationTest):
    def setUp(self):
        self.services.transcripts = [TRANSCRIPT]
        self.services.transcription_received.clear()
        self.gate = threading.Event()
        self.services.transcript_gate = self.gate
        self.program = self.start_program(BINARY, "end-test-key")
        self.addCleanup(self.gate.set)  # first, so a failed test does not leave the program waiting
        self.program.bind("ptt")
        self.target = TextWindow()
        self.addCleanup(self.target.close)

    def dictate_until_the_cloud_has_it(self):
        overlay = x_windows("Talvora Capture")[0]
        press_chord()
        try:
            self.assertTrue(wait_until(lambda: map_state(overlay) == "IsViewable"),
                            "the overlay is not shown while recording")
            play_into_microphone(self.speech)
        finally:
            release_chord()
        self.assertTrue(self.services.transcription_received.wait(30),
                        "the recording never reached the cloud engine")

    def assert_finished_after_the_quit(self, pid):
        quit_at = time.time()
        self.assertTrue(wait_until(lambda: x_windows("Talvora") == []),
                        "the main window stays after the quit")
        overlay = x_windows("Talvora Capture")
        self.assertTrue(all(map_state(w) != "IsViewable" for w in overlay),
                        "the overlay is shown after the quit")
        time.sleep(ANSWER_AFTER_QUIT_S)
        self.assertTrue(running(pid), "the program ended before its dictation was transcribed")
        self.gate.set()
        self.assertTrue(wait_until(lambda: not running(pid),
                                   timeout=quit_at + END_BOUND_S - time.time()),
                        "the program did not end by itself within its bound")
        self.assert_stored_and_typed()

    def test_sigterm_while_transcribing(self):
        self.dictate_until_the_cloud_has_it()
        pid = self.program.session.program_pid
        os.kill(pid, signal.SIGTERM)
        self.assert_finished_after_the_quit(pid)

    def assert_stored_and_typed(self):
        # The text window reads the typed keys at its own pace.
        self.assertTrue(wait_until(lambda: self.target.text() == TRANSCRIPT),
                        f"typed {self.target.text()!r}")
        database = self.program.data / IDENTIFIER / "talvora.sqlite"
        with sqlite3.connect(database) as db:
            rows = db.execute("SELECT text, engine, injected FROM history").fetchall()
        self.assertEqual(rows, [(TRANSCRIPT, "cloud", 1)])

    def test_sigterm_while_the_hotkey_is_held_transcribes_the_recording(self):
        overlay = x_windows("Talvora Capture")[0]
        pid = self.program.session.program_pid
        press_chord()
        try:
            self.assertTrue(wait_until(lambda: map_state(overlay) == "IsViewable"))
            play_into_microphone(self.speech)
            os.kill(pid, signal.SIGTERM)
            self.assertTrue(self.services.transcription_received.wait(30),
                            "the running recording was not transcribed")
        finally:
            release_chord()
        # Answered once the keys are up: typing while the user holds Ctrl+Shift is not the
        # question here.
        self.gate.set()
        self.assertTrue(wait_until(lambda: not running(pid), timeout=END_BOUND_S),
                        "the program did not end by itself within its bound")
        self.assert_stored_and_typed()

    def test_sigterm_during_a_download_removes_its_part_file(self):
        name = "ggml-tiny.en"
        self.services.models[name] = (b"\0" * 4096 * 400, 4096, 0.05)  # about 5 s
        session = self.program.session
        session.execute("window.talvoraShell.invoke('download_model', {name: arguments[0]})"
                        ".catch(() => {}); return true;", name)
        models = self.program.data / IDENTIFIER / "models"
        part = models / f"{name}.bin.part"
        self.assertTrue(wait_until(part.exists), "the download did not start")
        pid = session.program_pid
        os.kill(pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: not running(pid), timeout=END_BOUND_S),
                        "the program did not end by itself within its bound")
        self.assertFalse(part.exists(), "the part file is left behind")
        self.assertFalse((models / f"{name}.bin").exists())

    def test_close_button_while_transcribing(self):
        self.dictate_until_the_cloud_has_it()
        session = self.program.session
        pid = session.program_pid
        # WebDriver's click: a real click on the button in the page, which leaves the keyboard
        # focus with the window that takes the text.
        button = session.command("POST", "/element",
                                 {"using": "css selector", "value": "button[aria-label=Close]"})
        try:
            session.command("POST", f"/element/{next(iter(button.values()))}/click", {})
        except WebDriverError as e:
            # The click closes the window; the driver may say so in its answer.
            if "no such window" not in str(e):
                raise
        self.assert_finished_after_the_quit(pid)


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
