#!/usr/bin/env python3
"""How the program ends: closing the main window ends it, and what the page stored in local
storage just before an orderly end (a click on the close button, or SIGTERM from a session that
ends, also while WebKit's network process lags) is there after a restart. A taken hotkey is
reported on standard error.

Run inside scripts/with-test-env.sh:  program_end_e2e_test.py path/to/talvora
"""
import os
import pathlib
import queue
import signal
import subprocess
import sys
import threading
import time
import unittest
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from webdriver import Session, descendants, process_state  # noqa: E402
from xwindows import KeyGrab, geometry, wait_until, x_windows  # noqa: E402

BINARY = None
READY = "return document.readyState === 'complete' && !!window.talvoraShell"
FLAG = "tlva-skip-onboarding"


def ended(pid):
    return process_state(pid) in (None, "Z")


def command_name(pid):
    """A process's name as the kernel keeps it (its first 15 characters), or "" once it is gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def lines_of(stream):
    """The stream's lines in a queue, read on a thread of their own, so that waiting for one
    can have a deadline; None after the last."""
    lines = queue.Queue()

    def read():
        for line in stream:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    return lines


class ProgramEnd(unittest.TestCase):
    def start(self):
        session = Session.ready(BINARY, READY)
        self.addCleanup(session.close)
        return session

    def click_close_button(self, session):
        """A real click on the page's Close button, as a user ends the program."""
        session.wait_for("return !!document.querySelector('button[aria-label=Close]')")
        rect = session.execute(
            "const r = document.querySelector('button[aria-label=Close]').getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];")
        x, y, _, _ = geometry(x_windows("Talvora")[0])
        subprocess.run(["xdotool", "mousemove", str(int(x + rect[0])), str(int(y + rect[1])),
                        "click", "1"], check=True)

    def stored_flag_after_restart(self):
        return self.start().execute("return localStorage.getItem(arguments[0])", FLAG)

    def test_closing_the_main_window_ends_the_program(self):
        session = self.start()
        pid = session.program_pid
        self.assertEqual(len(x_windows("Talvora Capture")), 1)
        self.click_close_button(session)
        self.assertTrue(wait_until(lambda: ended(pid)), "the program is still running")
        self.assertEqual(x_windows("Talvora"), [])
        self.assertEqual(x_windows("Talvora Capture"), [])

    def test_local_storage_set_just_before_the_close_button_survives_a_restart(self):
        value = uuid.uuid4().hex
        session = self.start()
        pid = session.program_pid
        session.execute("localStorage.setItem(arguments[0], arguments[1]); return 1", FLAG, value)
        self.click_close_button(session)
        self.assertTrue(wait_until(lambda: ended(pid)))
        self.assertEqual(self.stored_flag_after_restart(), value)

    def test_local_storage_set_just_before_sigterm_survives_a_restart(self):
        value = uuid.uuid4().hex
        session = self.start()
        pid = session.program_pid
        session.execute("localStorage.setItem(arguments[0], arguments[1]); return 1", FLAG, value)
        os.kill(pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: ended(pid)))
        self.assertEqual(self.stored_flag_after_restart(), value)

    def test_local_storage_set_just_before_the_harness_ends_a_slow_program_survives_a_restart(self):
        # The end as on a loaded machine: WebKit's network process, which writes local storage,
        # gets no processor for a second after the page stored the value. One SIGTERM and a wait
        # keep it; deleting the session, or a second signal to the driver's process group, killed
        # the program while it waited for that process.
        value = uuid.uuid4().hex
        session = self.start()
        session.execute("localStorage.setItem(arguments[0], arguments[1]); return 1", FLAG, value)
        network = [pid for pid in descendants(session.program_pid)
                   if command_name(pid) == "WebKitNetworkPr"]
        self.assertEqual(len(network), 1, "no network process of WebKit's below the program")
        os.kill(network[0], signal.SIGSTOP)
        resume = threading.Timer(1.0, os.kill, (network[0], signal.SIGCONT))
        resume.start()
        try:
            self.assertTrue(session.close(), "the program did not end by itself after SIGTERM")
        finally:
            resume.join()
        self.assertEqual(self.stored_flag_after_restart(), value)

    def test_a_hotkey_held_by_another_program_is_reported_on_standard_error(self):
        # openbox, as configured by default, keeps Alt+Space (the default binding) for its
        # window menu, as GNOME's window manager does; where it has lost that grab (other tests
        # rebinding key codes on the same display), the test holds the chord itself.
        space, mod1 = 0x20, 0x8
        held = KeyGrab(space, mod1, refusal_ok=True)
        self.addCleanup(held.close)
        program = subprocess.Popen([str(BINARY)], stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.time() + 15
            lines = []
            stream = lines_of(program.stderr)
            while time.time() < deadline:
                try:
                    line = stream.get(timeout=max(0.0, deadline - time.time()))
                except queue.Empty:
                    break
                if line is None:
                    break
                lines.append(line)
                if line.startswith("[talvora] hotkey"):
                    break
            self.assertIn("[talvora] hotkey registration failed: hotkey Alt+Space is already in "
                          "use by another application\n", lines)
        finally:
            program.send_signal(signal.SIGTERM)
            status = program.wait(timeout=10)
            program.stderr.close()
        self.assertEqual(status, 0, "SIGTERM ends the program in order")


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
