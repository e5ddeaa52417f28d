#!/usr/bin/env python3
"""The main page's views in the real program: onboarding, dictionary, settings, the hotkey
recorder, the microphone test, model downloads, the account, the history, and outside text.

Run inside scripts/with-test-env.sh:  views_e2e_test.py path/to/talvora path/to/write_test_model
Each test starts the program on a data folder of its own; the keyring is shared, so tests that
store a key remove it again.
"""
import datetime
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from loopback_services import Services  # noqa: E402
from webdriver import Session, WebDriverError  # noqa: E402

BINARY = None
MODEL_WRITER = None
OUTPUT = pathlib.Path(os.environ.get("TALVORA_TEST_OUTPUT", "build/test-output"))
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
# Alt+Space is openbox's here; the tests dictate with chords nothing else holds.
TEST_BINDING = "Ctrl+Shift+F9"
API_KEY = "kst_live_e2e_0123456789"
# A page's load, from the program's start or a reload: on two cores shared with other busy work it
# took more than 20 s.
PAGE_LOAD = 60


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def speech_wav(directory, text):
    """A short spoken phrase as a WAV file (about a second)."""
    path = pathlib.Path(directory) / "speech.wav"
    subprocess.run(["espeak-ng", "-w", str(path), text], check=True)
    return path


def play_into_microphone(wav):
    subprocess.run(["paplay", "-d", "vsink", str(wav)], check=True)


def secret_lookup():
    result = subprocess.run(["secret-tool", "lookup", "service", "dev.talvora.app", "account",
                             "kestrune-api-key"], capture_output=True, text=True)
    return result.stdout


def seed_long_history(db_path, count):
    """Rows of many lengths, some with line breaks, newest first as "row 0: …"; their texts."""
    words = ("the reducer keeps the state of the useEffect hook so that each render reads the same "
             "value and the list stays quick while the user types into the search box").split()
    now = datetime.datetime.now(datetime.timezone.utc)
    texts = []
    with sqlite3.connect(db_path) as db:
        for i in range(count):
            text = f"row {i}: " + " ".join(words[(i + k * 3) % len(words)] for k in range(3 + i * 7919 % 90))
            if i % 11 == 3:
                text = text.replace(" so ", "\nso ", 1) + "\n  indented line"
            texts.append(text)
            created = (now - datetime.timedelta(minutes=37 * i)).isoformat(timespec="milliseconds")
            db.execute("INSERT INTO history (id, text, engine, model, language, duration_ms, word_count, "
                       "created_at, injected) VALUES (?, ?, ?, 'ggml-base.en', 'en', ?, ?, ?, ?)",
                       (str(uuid.uuid4()), text, "cloud" if i % 3 == 0 else "local", 500 + i * 431,
                        len(text.split()), created, i % 2))
    return texts


class Program:
    """The real program on a data folder, driven through WebDriver."""

    def __init__(self, data_dir, services, compositing=True):
        # WebKit's screenshot waits for a presentation update that never comes with compositing
        # switched off, so the tests run the program with it on, as on a desktop.
        env = dict(os.environ)
        if compositing:
            env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
        env.update(XDG_DATA_HOME=str(data_dir), KESTRUNE_API_BASE=services.base,
                   TALVORA_TEST_MODEL_BASE_URL=services.base + "/models")
        self.session = Session(BINARY, env=env)
        try:
            self.session.wait_for("return document.readyState === 'complete' && !!window.talvoraShell",
                                  timeout=PAGE_LOAD, loading=True)
        except BaseException:
            self.session.close()
            raise

    def close(self):
        """Ends the program with one SIGTERM, as a desktop does; True when it ended by itself."""
        return self.session.close()

    # ---- page queries and actions

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def wait_js(self, script, timeout=20):
        """Waits until `script` is true; a page that reloads meanwhile is waited for too."""
        deadline = time.time() + timeout
        while True:
            try:
                if self.js(script):
                    return
            except WebDriverError as e:
                if "unload" not in str(e) and "no such frame" not in str(e):
                    raise
            if time.time() > deadline:
                try:
                    shown = self.text()
                except WebDriverError as e:
                    shown = f"(unreadable: {e})"
                raise WebDriverError(f"timed out waiting for: {script}; the page shows: {shown!r}")
            time.sleep(0.05)

    def text(self):
        return self.js("return document.body.innerText")

    def wait_text(self, text, timeout=20):
        self.wait_js(f"return document.body.innerText.includes({text!r})", timeout)

    def find(self, xpath, timeout=10):
        deadline = time.time() + timeout
        while True:
            try:
                return self.session.command("POST", "/element", {"using": "xpath", "value": xpath})[ELEMENT]
            except WebDriverError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)

    def wait_element(self, xpath, timeout=20):
        self.wait_js(f"return !!document.evaluate({xpath!r}, document, null, 9, null).singleNodeValue",
                     timeout)

    def button(self, label):
        """A button by its visible text (trimmed) or its accessible label."""
        return self.find(f"//button[normalize-space(.)={label!r} or @aria-label={label!r}]")

    def click(self, element):
        self.session.command("POST", f"/element/{element}/click", {})

    def click_button(self, label):
        self.click(self.button(label))

    def type_into(self, element, text):
        self.session.command("POST", f"/element/{element}/value", {"text": text})

    def hover(self, element):
        self.session.command("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": {ELEMENT: element},
                         "x": 0, "y": 0}]}]})

    def choose(self, select_label, option_text):
        self.click(self.find(f"//select[@aria-label={select_label!r}]/option[normalize-space(.)={option_text!r}]"))

    def go(self, page_label):
        self.click(self.find(f"//aside//button[normalize-space(.)={page_label!r}] | "
                             f"//nav//button[normalize-space(.)={page_label!r}]"))

    def screenshot(self, name):
        # Past the entrance animations, and one frame presented after that.
        time.sleep(0.4)
        self.session.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        OUTPUT.mkdir(parents=True, exist_ok=True)
        self.session.screenshot(OUTPUT / f"{name}.png")

    # ---- native side

    def ok(self, cmd, args=None):
        reply = self.session.invoke_when_ready(cmd, args)
        if "ok" not in reply:
            raise AssertionError(f"{cmd} failed: {reply}")
        return reply["ok"]

    def update_settings(self, **changes):
        settings = self.ok("get_settings")
        settings.update(changes)
        return self.ok("update_settings", {"settings": settings})

    def main_layout(self):
        """Past the first-run flow: the flag set and the page loaded again."""
        self.wait_js("return document.body.innerText.length > 0", PAGE_LOAD)
        self.js("localStorage.setItem('tlva-skip-onboarding', '1'); return true;")
        self.reload()

    def wait_alert(self, timeout=10):
        """The text of the modal question once it is up."""
        deadline = time.time() + timeout
        while True:
            try:
                return self.session.command("GET", "/alert/text")
            except WebDriverError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)

    def wait_no_alert(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                self.session.command("GET", "/alert/text")
            except WebDriverError:
                return
            time.sleep(0.05)
        raise AssertionError("the modal question stayed open")

    def reload(self):
        """Starts the page again, so that it reads what the native side stores."""
        # The old document carries a mark, so that it is not taken for the new one.
        self.js("window.__before_reload = true; location.reload(); return true;")
        self.wait_js("return !window.__before_reload && !!window.talvoraShell && "
                     "document.body.innerText.includes('Dashboard')", PAGE_LOAD)

    def focus_window(self):
        out = subprocess.run(["xdotool", "search", "--name", "^Talvora$"], capture_output=True,
                             text=True).stdout.split()
        for window in out:
            subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)

    def history(self):
        return self.ok("list_history", {"limit": 500})

    def next_frames(self):
        """Returns once two frames have begun: a scroll and what it started are drawn."""
        self.session.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

    def rows_in_view(self):
        """History rows at least partly in the view area: [number in the text, top, bottom] each,
        measured from the view area's top."""
        return self.js("""const m = document.querySelector('main'), v = m.getBoundingClientRect();
            return [...m.querySelectorAll('.group')].map((row) => {
              const r = row.getBoundingClientRect();
              return [+row.firstElementChild.textContent.match(/^row (\\d+):/)[1], r.top - v.top, r.bottom - v.top];
            }).filter(([, top, bottom]) => bottom > 0 && top < m.clientHeight)""")

    def dictate(self, chord, wav):
        """Holds the chord (xdotool's spelling), speaks into the virtual microphone, lets go,
        and returns the row the dictation stored."""
        before = len(self.history())
        xdotool("keydown", chord)
        # Speak only once the microphone is open: a busy machine can take longer than any fixed
        # pause to start the capture, and speech played before it would be lost.
        self.wait_js("return document.querySelector('header.titlebar').innerText.includes('Listening')")
        play_into_microphone(wav)
        # The page hears how the dictation ends; the test waits for that one event in the page
        # (one command) instead of asking the native side over and over, which on a busy machine
        # kept the page's process busy answering while it was slow to get the processor.
        self.session.execute_async(
            "window.__dictation_end = new Promise((resolve) => window.talvoraShell.listen("
            "'capture', (e) => { if (['complete', 'error'].includes(e.payload.state))"
            " resolve(e.payload); }).then(() => done(true)));")
        xdotool("keyup", chord)
        self.session.command("POST", "/timeouts", {"script": 90_000})
        end = self.session.execute_async("window.__dictation_end.then(done);", timeout=100)
        if end["state"] != "complete":
            raise AssertionError(f"the dictation failed: {end['error']}")
        rows = self.history()
        if len(rows) != before + 1:
            raise AssertionError(f"{len(rows) - before} dictations stored; page says: {self.text()}")
        return rows[0]


class ViewsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.services = Services()
        cls.services.valid_keys[API_KEY] = "dev@talvora.test"
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="views-e2e-",
                                                 dir=os.environ.get("TALVORA_TEST_ENV_ROOT")))
        cls.wav = speech_wav(cls.root, "use effect in the hook")

    @classmethod
    def tearDownClass(cls):
        cls.services.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.data_dir = self.root / self.id().rsplit(".", 1)[-1]
        self.data_dir.mkdir()
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.close()
        subprocess.run(["secret-tool", "clear", "service", "dev.talvora.app", "account",
                        "kestrune-api-key"], capture_output=True)

    def start(self):
        program = Program(self.data_dir, self.services)
        self.programs.append(program)
        return program

    def stop(self, program):
        self.programs.remove(program)
        self.assertTrue(program.close(), "the program did not end within its bound after SIGTERM")

    def start_on_models(self):
        program = self.start()
        program.main_layout()
        program.go("Models")
        return program

    def install_model(self, name="ggml-base.en"):
        models = self.data_dir / "dev.talvora.app" / "models"
        models.mkdir(parents=True, exist_ok=True)
        subprocess.run([MODEL_WRITER, str(models / f"{name}.bin"), "silent"], check=True)

    def cloud_dictation_setup(self, p, transcripts):
        self.services.transcripts[:] = transcripts
        p.ok("set_api_key", {"apiKey": API_KEY})
        p.update_settings(engine="cloud", autoInject=False)
        p.ok("set_binding", {"binding": TEST_BINDING, "mode": "ptt"})
        p.reload()

    # ---- the tests, in the order of a user's first day

    def test_01_first_run_walks_through_onboarding_to_a_dashboard_that_a_restart_keeps(self):
        p = self.start()
        p.wait_text("Welcome to Talvora", PAGE_LOAD)
        p.screenshot("onboarding-welcome")
        p.click_button("Cloud" + "Multilingual Whisper through the Kestrune API. Faster, 99+ languages.")
        p.wait_text("Sign in to Kestrune")
        p.type_into(p.find("//input[@type='password']"), "  ")
        p.click_button("← Back")
        p.wait_text("Welcome to Talvora")
        p.click_button("On-device" + "Runs Whisper locally. Fully offline. Audio never leaves your machine.")
        p.wait_text("You're set")
        self.assertIn("Default hotkey is Alt+Space. Hold to dictate, release to inject.", p.text())
        p.screenshot("onboarding-done")
        self.assertEqual(p.ok("get_settings")["engine"], "local")
        p.click_button("Open Talvora")
        p.wait_text("Quick capture", PAGE_LOAD)  # the page loads again
        self.assertEqual(p.js("return localStorage.getItem('tlva-skip-onboarding')"), "1")
        self.assertIn("No transcriptions yet. Try the hotkey or \"Try now\" above.", p.text())
        p.screenshot("dashboard-empty")

        # What the last click stored is kept through one SIGTERM: the next start shows the dashboard.
        self.stop(p)
        p = self.start()
        p.wait_js("return document.body.innerText.includes('Quick capture') || "
                  "document.body.innerText.includes('Welcome to Talvora')", PAGE_LOAD)
        self.assertNotIn("Welcome to Talvora", p.text())
        self.assertEqual(p.js("return localStorage.getItem('tlva-skip-onboarding')"), "1")

    def test_02_dictionary_rule_added_switched_deleted_and_applied(self):
        p = self.start()
        p.main_layout()
        self.cloud_dictation_setup(p, ["use effect in the hook"])
        p.go("Dictionary")
        p.wait_text("No dictionary entries yet. Add one above.")
        p.click_button("Add")
        p.wait_text("Both fields are required.")
        p.type_into(p.find("//input[@placeholder='use effect']"), "use effect")
        p.type_into(p.find("//input[@placeholder='useEffect']"), "useEffect")
        p.click_button("Add")
        p.wait_text('"use effect"')
        p.type_into(p.find("//input[@placeholder='use effect']"), "hook")
        p.type_into(p.find("//input[@placeholder='useEffect']"), "Hook")
        p.click_button("Add")
        p.wait_text('"hook"')
        self.assertEqual(p.js("return document.querySelector('input[placeholder=\"use effect\"]').value"), "")

        enabled = "//label[normalize-space(.)='enabled']/input"
        p.click(p.find(f"({enabled})[2]"))  # "use effect" sorts after "hook"
        p.wait_js("return [...document.querySelectorAll('label input[type=checkbox]')]"
                  ".filter(b => b.closest('label').innerText.trim() === 'enabled')[1].checked === false")
        rules = {r["spoken"]: r for r in p.ok("list_entries")}
        self.assertFalse(rules["use effect"]["enabled"])
        p.click(p.find(f"({enabled})[2]"))
        p.wait_js("return [...document.querySelectorAll('label input[type=checkbox]')]"
                  ".filter(b => b.closest('label').innerText.trim() === 'enabled')[1].checked === true")
        rows = p.find("//div[contains(@class,'group')][.//span[normalize-space(.)='\"hook\"']]")
        p.hover(rows)
        p.click(p.find("//div[contains(@class,'group')][.//span[normalize-space(.)='\"hook\"']]//button[@aria-label='Delete']"))
        p.wait_js("return !document.body.innerText.includes('\"hook\"')")
        p.screenshot("dictionary")

        p.focus_window()
        row = p.dictate("ctrl+shift+F9", self.wav)
        self.assertEqual(row["text"], "useEffect in the hook")

    def test_03_engine_and_hotkey_mode_survive_a_restart(self):
        p = self.start()
        p.main_layout()
        p.ok("set_binding", {"binding": TEST_BINDING, "mode": "ptt"})
        p.reload()
        p.go("Settings")
        p.wait_text("Where speech is transcribed.")
        p.click_button("Cloud99+ languages.")
        p.wait_js("return !!document.querySelector('select option[value=\"ru\"]')")
        p.choose("Hotkey mode", "Toggle on / off")
        p.wait_js("return document.querySelector('select[aria-label=\"Hotkey mode\"]').value === 'toggle'")
        self.stop(p)

        p = self.start()
        p.wait_text("Dashboard", PAGE_LOAD)
        p.go("Settings")
        p.wait_text("Where speech is transcribed.")
        self.assertEqual(p.js("return document.querySelector('button[aria-pressed=true]').innerText.trim()"),
                         "Cloud\n99+ languages.")
        self.assertEqual(p.js("return document.querySelector('select[aria-label=\"Hotkey mode\"]').value"),
                         "toggle")
        self.assertIn("Cloud", p.js("return document.querySelector('aside').innerText"))
        p.screenshot("settings-cloud-toggle")

    def test_04_recorded_chord_equal_to_the_current_one_then_a_new_one_dictates(self):
        self.install_model()
        p = self.start()
        p.main_layout()
        p.update_settings(autoInject=False)
        p.ok("set_binding", {"binding": TEST_BINDING, "mode": "ptt"})
        p.reload()
        p.go("Settings")
        p.wait_text(TEST_BINDING)
        p.focus_window()

        # The current chord itself: the grab is let go while the recorder waits for it.
        p.click_button(TEST_BINDING)
        p.wait_text("Press a key…")
        xdotool("key", "ctrl+shift+F9")
        p.wait_js(f"return document.body.innerText.includes({TEST_BINDING!r}) && "
                  "!document.body.innerText.includes('Press a key…')")
        self.assertEqual(p.ok("get_settings")["hotkeyBinding"], TEST_BINDING)
        self.assertFalse(any(r for r in p.history()))

        # Modifiers go down in another order than they are written.
        p.click_button(TEST_BINDING)
        p.wait_text("Press a key…")
        xdotool("keydown", "shift")
        xdotool("keydown", "alt")
        xdotool("key", "k")
        xdotool("keyup", "alt")
        xdotool("keyup", "shift")
        p.wait_text("Alt+Shift+K")
        self.assertEqual(p.ok("get_settings")["hotkeyBinding"], "Alt+Shift+K")
        p.screenshot("settings-hotkey")

        row = p.dictate("alt+shift+k", self.wav)
        self.assertEqual(row["engine"], "local")

        # A chord the native side refuses, pressed once the recorder waits for one.
        p.click_button("Alt+Shift+K")
        p.wait_text("Press a key…")
        xdotool("key", "ctrl+minus")
        p.wait_text("Hotkey not accepted: unsupported key: -")

    def test_05_microphone_test_shows_a_level_from_the_virtual_microphone(self):
        p = self.start()
        p.main_layout()
        p.go("Settings")
        p.wait_text("Input device used for capture.")
        player = subprocess.Popen(["sh", "-c", f"for i in 1 2 3; do paplay -d vsink {self.wav}; done"])
        try:
            time.sleep(0.3)
            p.click_button("Test")
            p.wait_js("return !!document.querySelector('[role=meter]')", timeout=10)
        finally:
            player.terminate()
            player.wait()
        level = p.js("return Number(document.querySelector('[role=meter]').getAttribute('aria-valuenow'))")
        self.assertGreater(level, 0.01)
        width = p.js("return document.querySelector('[role=meter]').style.width")
        self.assertTrue(width.endswith("%") and float(width[:-1]) > 1, width)
        p.screenshot("settings-microphone")

    def test_06_model_downloads_with_live_progress_and_a_cancel(self):
        # Only a file the engine can load is installed: a generated model (about 8 MB) sent in
        # 4 KiB pieces; curl hands over at most 16 KiB at a time, so the page hears at least one
        # progress report per 16 KiB.
        model = self.data_dir / "served-model.bin"
        subprocess.run([MODEL_WRITER, str(model), "silent"], check=True)
        tiny_model = model.read_bytes()
        self.services.models["ggml-tiny.en"] = (tiny_model, 4096, 0.0003)
        self.services.models["ggml-base.en"] = (os.urandom(4 << 20), 4096, 0.01)
        p = self.start_on_models()
        p.wait_text("Large v3 — Multilingual")
        self.assertIn("1.5 GB", p.text())
        p.js("window.__reports = 0; window.talvoraShell.listen('model-download', () => window.__reports++);"
             " return true;")
        tiny = "//div[div/div[normalize-space(.)='Tiny — English']]"
        p.click(p.find(f"{tiny}//button[normalize-space(.)='Download']"))
        p.wait_js("return /[0-9]+% — Cancel/.test(document.body.innerText)")
        p.screenshot("models-downloading")
        p.wait_element(f"{tiny}//span[normalize-space(.)='Installed']", timeout=60)
        self.assertGreaterEqual(p.js("return window.__reports"), len(tiny_model) >> 14)
        self.assertTrue((self.data_dir / "dev.talvora.app" / "models" / "ggml-tiny.en.bin").exists())

        base = "//div[div/div[normalize-space(.)='Base — English']]"
        p.click(p.find(f"{base}//button[normalize-space(.)='Download']"))
        p.wait_js("return /[0-9]+% — Cancel/.test(document.body.innerText)")
        p.click(p.find(f"{base}//button[contains(., '% — Cancel')]"))
        p.wait_text("cancelled")
        p.wait_element(f"{base}//button[normalize-space(.)='Download']")
        self.assertFalse((self.data_dir / "dev.talvora.app" / "models" / "ggml-base.en.bin.part").exists())
        p.screenshot("models")

    def test_11_a_dropped_download_ends_its_row_and_leaves_no_part_file(self):
        # 4 MiB announced, the connection dropped after the first one, which takes about 2.5 s.
        self.services.models["ggml-small"] = (os.urandom(4 << 20), 4096, 0.01, 1 << 20)
        p = self.start_on_models()
        small = "//div[div/div[normalize-space(.)='Small — Multilingual']]"
        p.click(p.find(f"{small}//button[normalize-space(.)='Download']"))
        p.wait_js("return /[0-9]+% — Cancel/.test(document.body.innerText)")
        p.wait_text("error reading a body from connection")
        p.wait_element(f"{small}//button[normalize-space(.)='Download']", timeout=5)
        self.assertNotIn("Cancel", p.text())
        self.assertFalse((self.data_dir / "dev.talvora.app" / "models" / "ggml-small.bin.part").exists())
        p.screenshot("models-download-failed")

    def test_07_api_key_is_stored_in_the_secret_service(self):
        p = self.start()
        p.main_layout()
        p.go("Account")
        p.wait_text("Paste a Kestrune API key. The key lives in your OS keychain.")
        p.type_into(p.find("//input[@type='password']"), f"  {API_KEY} ")
        p.click_button("Sign in")
        p.wait_text("dev@talvora.test")
        p.wait_text("Signed in")
        self.assertEqual(secret_lookup(), API_KEY)
        self.assertNotIn(API_KEY, p.text())
        p.screenshot("account-signed-in")
        p.click_button("Sign out")
        p.wait_text("Paste a Kestrune API key.")
        self.assertEqual(secret_lookup(), "")

    def test_08_history_after_three_dictations_searched_and_copied(self):
        p = self.start()
        p.main_layout()
        self.cloud_dictation_setup(p, ["alpha one", "Beta two", "gamma three"])
        p.focus_window()
        for _ in range(3):
            p.dictate("ctrl+shift+F9", self.wav)
        p.go("History")
        p.wait_text("gamma three")
        self.assertEqual(p.js("return document.body.innerText.indexOf('gamma three') < "
                              "document.body.innerText.indexOf('alpha one')"), True)
        search = p.find("//input[@placeholder='Search transcripts…']")
        p.type_into(search, "BETA")
        p.wait_js("return !document.body.innerText.includes('alpha one')")
        self.assertIn("Beta two", p.text())
        row = p.find("//div[contains(@class,'group')][.//div[normalize-space(.)='Beta two']]")
        p.hover(row)
        p.click(p.find("//div[contains(@class,'group')][.//div[normalize-space(.)='Beta two']]//button[@aria-label='Copy']"))
        p.wait_text("Copied to clipboard")
        pasted = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                text=True, timeout=5).stdout
        self.assertEqual(pasted, "Beta two")
        p.screenshot("history")

        # "Clear all" waits for the shell's modal question, answered here with real keys as a
        # user would (WebDriver sees its text but cannot close the shell's own dialog).
        p.click_button("Clear all")
        self.assertEqual(p.wait_alert(), "Clear all history? This can't be undone.")
        xdotool("key", "Escape")
        p.wait_no_alert()
        self.assertEqual(len(p.history()), 3)
        self.assertIn("Beta two", p.text())
        p.click_button("Clear all")
        p.wait_alert()
        xdotool("key", "alt+o")  # the dialog's "_OK"
        p.wait_no_alert()
        p.wait_text("No history yet.")
        self.assertEqual(p.history(), [])

    def test_10_long_history_scrolls_searches_and_tabs_as_one_list(self):
        p = self.start()
        p.main_layout()
        p.go("History")
        p.wait_text("No history yet.")
        p.screenshot("history-empty")
        self.stop(p)
        texts = seed_long_history(self.data_dir / "dev.talvora.app" / "talvora.sqlite", 500)
        p = self.start()
        p.main_layout()
        p.go("History")
        p.wait_text(texts[0])
        p.screenshot("history-long-top")

        # Far down, where no row was measured yet, then back up in steps: the rows that come in at
        # the top differ from their estimates, and what is on screen must not move.
        p.js("const m = document.querySelector('main'); m.scrollTop = m.scrollHeight / 2; return 1")
        p.next_frames()
        p.screenshot("history-long-middle")
        for _ in range(8):
            before = dict((row, top) for row, top, _ in p.rows_in_view())
            p.js("document.querySelector('main').scrollTop -= 200; return 1")
            p.next_frames()
            after = dict((row, top) for row, top, _ in p.rows_in_view())
            kept = before.keys() & after.keys()
            self.assertTrue(kept)
            for row in kept:
                self.assertAlmostEqual(after[row], before[row] + 200, delta=1, msg=f"row {row} moved")

        # Top to bottom: every row once, newest first, each right below the one before.
        p.js("document.querySelector('main').scrollTop = 0; return 1")
        p.next_frames()
        seen = []
        while True:
            rows = p.rows_in_view()
            for (_, _, bottom), (_, top, _) in zip(rows, rows[1:]):
                self.assertAlmostEqual(top, bottom, delta=1)
            seen += [row for row, _, _ in rows if not seen or row > seen[-1]]
            if p.js("const m = document.querySelector('main'); "
                    "return m.scrollTop + m.clientHeight >= m.scrollHeight - 1"):
                break
            p.js("const m = document.querySelector('main'); m.scrollTop += m.clientHeight * 0.8; return 1")
            p.next_frames()
        self.assertEqual(seen, list(range(500)))
        # The list ends with the oldest row, whole, and then only the panel's edge and the padding.
        last_bottom = rows[-1][2]
        self.assertAlmostEqual(p.js("return document.querySelector('main').clientHeight") - last_bottom,
                               1 + 28, delta=1)

        p.js("document.querySelector('main').scrollTop = 0; return 1")
        search = p.find("//input[@placeholder='Search transcripts…']")
        p.type_into(search, "ROW 42")
        expected = [i for i, text in enumerate(texts) if "row 42" in text.lower()]
        p.wait_js(f"return !document.body.innerText.includes({texts[0]!r})")
        shown = [row for row, _, _ in p.rows_in_view()]
        self.assertEqual(shown, expected[:len(shown)])
        p.js("const m = document.querySelector('main'); m.scrollTop = m.scrollHeight; return 1")
        p.next_frames()
        shown = [row for row, _, _ in p.rows_in_view()]
        self.assertEqual(shown, expected[-len(shown):])
        p.js("document.querySelector('main').scrollTop = 0; return 1")
        p.screenshot("history-long-search")

        # Tab from the search box walks the rows' buttons in order, on past the rows drawn at first,
        # and each button reached is scrolled into view.
        p.type_into(search, "\ue009a\ue009\ue003")  # Ctrl+A, Backspace
        p.wait_text(texts[1])
        drawn = p.js("return document.querySelectorAll('main .group').length")
        for _ in range(2 * drawn):
            p.session.command("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": [
                {"type": "keyDown", "value": "\ue004"}, {"type": "keyUp", "value": "\ue004"}]}]})
        focused = p.js("""const b = document.activeElement, m = document.querySelector('main');
            const row = b.closest('.group'), r = b.getBoundingClientRect(), v = m.getBoundingClientRect();
            return [b.getAttribute('aria-label'), +row.firstElementChild.textContent.match(/^row (\\d+):/)[1],
                    r.top >= v.top && r.bottom <= v.bottom]""")
        self.assertEqual(focused, ["Delete", drawn - 1, True])

    def test_09_outside_text_is_shown_as_typed_and_never_runs(self):
        hostile = ["<img src=x onerror=\"window.__ran=1\">", "<script>window.__ran=2</script>"]
        # PulseAudio's property lists take no blanks here, so the device's markup has none.
        description = "<svg/onload=window.__ran=3>"
        module = subprocess.run(
            ["pactl", "load-module", "module-null-sink", "sink_name=hostile",
             f"sink_properties=device.description={description}"],
            capture_output=True, text=True, check=True).stdout.strip()
        try:
            p = self.start()
            p.main_layout()
            self.cloud_dictation_setup(p, [hostile[0] + " " + hostile[1]])
            p.focus_window()
            row = p.dictate("ctrl+shift+F9", self.wav)
            self.assertEqual(row["text"], hostile[0] + " " + hostile[1])
            p.ok("upsert_entry", {"entry": {"id": "", "spoken": hostile[1], "replacement": hostile[0],
                                            "caseSensitive": False, "enabled": True, "updatedAt": ""}})
            # The device list's entries are options, which the page's text does not include.
            shown = ("return [document.body.innerText, ...[...document.querySelectorAll('option')]"
                     ".map((o) => o.textContent)].some((t) => t.includes(arguments[0]))")
            for page, expected in (("Settings", f"Monitor of {description}"), ("Dictionary", hostile[0]),
                                   ("Dashboard", hostile[0]), ("History", hostile[1])):
                p.go(page)
                deadline = time.time() + 10
                while not p.js(shown, expected) and time.time() < deadline:
                    time.sleep(0.05)
                self.assertTrue(p.js(shown, expected), f"{page} does not show {expected}")
                self.assertEqual(p.js("return document.querySelectorAll('main img, main script').length"), 0)
                self.assertIsNone(p.js("return window.__ran ?? null"))
            p.screenshot("outside-text")
        finally:
            subprocess.run(["pactl", "unload-module", module], capture_output=True)


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    MODEL_WRITER = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
