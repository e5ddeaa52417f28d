#!/usr/bin/env python3
"""The hotkey recorder lets the program's grab of the current chord go while it waits for a key;
the grab comes back when the page that let it go reloads, and when it cannot come back (another
X client took the chord meanwhile) the page says so.

Run through ctest (it names the helpers):  hotkey_pause_e2e_test.py path/to/talvora
"""
import pathlib
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from dictation import BINDING, RECORDER, Program, tap_chord  # noqa: E402
from xwindows import KeyGrab  # noqa: E402

BINARY = None
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
XK_F9 = 0xFFC6
CONTROL_SHIFT = 0x4 | 0x1


class HotkeyPause(unittest.TestCase):
    def setUp(self):
        self.program = Program(BINARY, model=None)
        self.addCleanup(self.program.close)
        self.program.bind("ptt")
        self.program.show_main_layout()  # the page reads the new binding as it loads
        self.session = self.program.session

    def click(self, xpath):
        element = self.session.command("POST", "/element", {"using": "xpath", "value": xpath})
        self.session.command("POST", f"/element/{element[ELEMENT]}/click", {})

    def arm_the_recorder(self):
        self.click("//nav//button[normalize-space(.)='Settings'] | "
                   "//aside//button[normalize-space(.)='Settings']")
        self.session.wait_for(f"return !!document.evaluate(\"//button[normalize-space(.)='{BINDING}']\","
                              " document, null, 9, null).singleNodeValue")
        self.click(f"//button[normalize-space(.)='{BINDING}']")
        self.session.wait_for("return document.body.innerText.includes('Press a key…')")

    def test_a_reload_while_armed_gives_the_hotkey_back(self):
        self.arm_the_recorder()
        self.program.show_main_layout()  # loads the page anew, and records what it calls
        tap_chord()
        self.session.wait_for("return window.e2e.calls.includes('start_capture')", timeout=10)

    def test_a_chord_taken_meanwhile_is_said_when_the_recorder_rests(self):
        self.arm_the_recorder()
        other = KeyGrab(XK_F9, CONTROL_SHIFT)  # Ctrl+Shift+F9, as another program would
        self.addCleanup(other.close)
        self.click("//h1[normalize-space(.)='Settings']")  # the recorder loses the focus
        notice = ("Hotkey not accepted: hotkey Control+Shift+F9 is already in use by another "
                  "application")
        self.session.wait_for(
            "const n = document.querySelector('[role=alert]');"
            f" return !!n && n.textContent === {notice!r}", timeout=10)
        other.close()
        # Not in force any more: the key reaches the focused window, not the program.
        self.session.execute(RECORDER)
        tap_chord()
        time.sleep(0.5)
        self.assertNotIn("start_capture", self.session.execute("return window.e2e.calls"))


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
