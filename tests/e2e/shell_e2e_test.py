#!/usr/bin/env python3
"""The real program under WebKitWebDriver: command bridge, shell commands, windows, screenshot.

Run inside scripts/with-test-env.sh:  shell_e2e_test.py path/to/talvora
"""
import os
import pathlib
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from webdriver import Session  # noqa: E402
from xwindows import active_window, map_state, wait_until, x_windows  # noqa: E402

BINARY = None
OUTPUT = pathlib.Path(os.environ.get("TALVORA_TEST_OUTPUT", "build/test-output"))


class ShellEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # WebKit's screenshot waits for a presentation update that never comes with compositing
        # switched off, so the program runs here as it does on a desktop: compositing on.
        env = {k: v for k, v in os.environ.items() if k != "WEBKIT_DISABLE_COMPOSITING_MODE"}
        cls.session = Session.ready(
            BINARY, "return document.readyState === 'complete' && !!window.talvoraShell", env=env)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def test_1_main_page_is_served_from_the_embedded_files(self):
        self.assertEqual(self.session.execute("return document.title"), "Talvora")
        self.assertEqual(self.session.execute("return location.href"), "talvora://localhost/index.html")
        self.assertTrue(self.session.execute("return isSecureContext"))
        self.assertIn("Talvora", self.session.execute("return document.getElementById('root').innerText"))

    def test_2_settings_round_trip_through_the_page_module(self):
        reply = self.session.invoke_when_ready("get_settings")
        self.assertIn("ok", reply, reply)
        settings = reply["ok"]
        self.assertEqual(settings["engine"], "local")
        self.assertEqual(settings["hotkeyBinding"], "Alt+Space")
        changed = dict(settings, engine="cloud", playSounds=True)
        reply = self.session.invoke("update_settings", {"settings": changed})
        self.assertEqual(reply, {"ok": changed})
        self.assertEqual(self.session.invoke("get_settings"), {"ok": changed})

    def test_3_failures_reject_with_plain_text(self):
        self.assertEqual(self.session.invoke("nope"), {"error": "Command nope not found", "type": "string"})
        reply = self.session.invoke("update_settings", {"settings": {"engine": "local"}})
        self.assertEqual(reply["type"], "string")
        self.assertTrue(reply["error"].startswith("invalid args `settings` for command `update_settings`"),
                        reply)

    def test_4_shell_commands_answer_from_the_shell(self):
        self.assertEqual(self.session.invoke("plugin:app|version"), {"ok": "0.1.10"})
        self.assertEqual(self.session.execute_async(
            "window.talvoraShell.openUrl('file:///etc/passwd').then(() => done('opened'), done);"),
            "Not allowed to open url file:///etc/passwd")
        self.assertEqual(self.session.invoke("plugin:window|set_position"),
                         {"error": "Command plugin:window|set_position not allowed by ACL",
                          "type": "string"})

    def test_5_overlay_exists_hidden_beside_the_main_window(self):
        overlays = x_windows("Talvora Capture")
        self.assertEqual(len(overlays), 1)
        self.assertEqual(map_state(overlays[0]), "IsUnMapped")
        mains = x_windows("Talvora")
        self.assertEqual(len(mains), 1)
        self.assertEqual(map_state(mains[0]), "IsViewable")

    def test_5b_overlay_follows_its_state_without_taking_focus(self):
        overlay = x_windows("Talvora Capture")[0]
        focused = active_window()
        self.session.execute_async(
            "window.overlayStates = [];"
            "window.talvoraShell.listen('overlay-state', (e) => window.overlayStates.push(e.payload.state))"
            ".then(() => done(true));")
        reply = self.session.invoke("set_overlay_state", {"state": "recording"})
        if reply.get("error") == "Command set_overlay_state not found":
            self.skipTest("the overlay commands are not built yet")
        self.assertEqual(reply, {"ok": None})
        self.assertTrue(wait_until(lambda: map_state(overlay) == "IsViewable"))
        self.assertEqual(active_window(), focused)
        self.assertEqual(self.session.invoke("set_overlay_state", {"state": "idle"}), {"ok": None})
        self.assertTrue(wait_until(lambda: map_state(overlay) == "IsUnMapped"))
        self.session.wait_for("return window.overlayStates.length === 2")
        self.assertEqual(self.session.execute("return window.overlayStates"), ["recording", "idle"])

    def test_6_screenshot_of_the_main_window(self):
        OUTPUT.mkdir(parents=True, exist_ok=True)
        path = OUTPUT / "main-window.png"
        self.session.screenshot(path)
        self.assertGreater(path.stat().st_size, 1000)

    def test_7_pages_cannot_leave_their_origin_or_open_windows(self):
        # A page that loads without any network, so only the refusal keeps the document.
        self.session.execute("window.location.assign('about:blank'); return true;")
        time.sleep(0.5)
        self.assertEqual(self.session.execute("return location.href"), "talvora://localhost/index.html")
        self.assertTrue(self.session.execute("return !!window.talvoraShell"))
        self.session.execute("window.open('talvora://localhost/overlay.html'); return true;")
        time.sleep(0.5)
        self.assertEqual(len(x_windows("Talvora Capture")), 1)
        self.assertEqual(len(x_windows("Talvora")), 1)

    def test_8_deep_or_huge_messages_are_refused_and_the_program_answers_on(self):
        # Built in the page: posted as they stand, past what the page module would send.
        post = ("const message = (%s)();"
                "window.webkit.messageHandlers.talvora.postMessage(message)"
                ".then((text) => done(JSON.parse(text)), (e) => done({rejected: String(e)}));")
        deep = ("() => '{\"cmd\":\"list_history\",\"args\":{\"limit\":'"
                " + '['.repeat(100000) + ']'.repeat(100000) + '}}'")
        huge = ("() => '{\"cmd\":\"upsert_entry\",\"args\":{\"entry\":\"'"
                " + 'a'.repeat(64 * 1024 * 1024) + '\"}}'")
        cases = [
            (deep, "invalid args `limit` for command `list_history`: recursion limit exceeded"),
            (huge, "invalid args `args` for command `upsert_entry`: message larger than 1 MiB"),
        ]
        for script, error in cases:
            with self.subTest(error=error):
                self.assertEqual(self.session.execute_async(post % script, timeout=120),
                                 {"ok": False, "error": error})
                reply = self.session.invoke("get_settings")
                self.assertIn("ok", reply, reply)


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
