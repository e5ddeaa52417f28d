"""What the dictation end-to-end tests share: the program started on a data folder of its own with
a generated speech model, a focused window that takes the typed text, the hotkey pressed through
XTEST, speech played into the virtual microphone, and a recorder of what the main page shows."""
import json
import os
import pathlib
import shutil
import sqlite3
import subprocess
import tempfile
import time
import unittest

from loopback_services import Services
from webdriver import Session, start_time_epoch
from xwindows import active_window, wait_until, x_windows

IDENTIFIER = "dev.talvora.app"
CHORD = "ctrl+shift+F9"
BINDING = "Ctrl+Shift+F9"
STARTUP_REGISTRATION_S = 2.5
XK_F9 = 0xFFC6
CONTROL_SHIFT = 0x4 | 0x1  # the modifiers of BINDING, as X grabs them
READY = "return document.readyState === 'complete' && !!window.talvoraShell"
MAIN_LAYOUT = "return !!document.querySelector('nav') && !!window.e2e"

SETTINGS = {"engine": "local", "localModel": "ggml-base.en", "cloudLanguage": "auto",
            "hotkeyMode": "ptt", "hotkeyBinding": BINDING, "inputDevice": None,
            "autoInject": False, "playSounds": False, "launchAtLogin": False,
            "overlayPosition": "bottom"}


def write_settings_database(path):
    """A database file holding only the settings row, with the hotkey BINDING."""
    with sqlite3.connect(path) as db:
        db.execute("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
        db.execute("INSERT INTO settings VALUES ('settings', ?)", (json.dumps(SETTINGS),))
    db.close()


# Records, in the main page, the title bar's status and the notices as they change, and the
# commands the page sends through the bridge.
RECORDER = """
window.e2e = {status: [], notices: [], calls: []};
const push = (list, value) => { if (list[list.length - 1] !== value) list.push(value); };
const bar = () => document.querySelector('header.titlebar');
new MutationObserver(() => {
  const text = bar() ? bar().textContent : '';
  push(window.e2e.status, ['Listening', 'Transcribing'].find((s) => text.includes(s)) || '');
  const notice = document.querySelector('[role=status], [role=alert]');
  if (notice) push(window.e2e.notices, notice.textContent);
}).observe(document.body, {subtree: true, childList: true, characterData: true});
const handler = window.webkit.messageHandlers.talvora;
const post = handler.postMessage.bind(handler);
handler.postMessage = (message) => {
  window.e2e.calls.push(JSON.parse(message).cmd);
  return post(message);
};
return true;
"""


def tool(name):
    """A test helper built beside the program, named by the test's environment."""
    path = os.environ.get(name)
    if not path:
        raise unittest.SkipTest(f"{name} is not set: run the test through ctest")
    return path


class Program:
    """The real program on a fresh data folder holding a generated model, showing its main layout
    with the recorder installed."""

    def __init__(self, binary, model="random", data_setup=None, main_layout=True, env=None):
        self.data = pathlib.Path(tempfile.mkdtemp(prefix="talvora-e2e-"))
        app_dir = self.data / IDENTIFIER
        if model:
            subprocess.run([tool("TALVORA_WRITE_TEST_MODEL"),
                            str(app_dir / "models" / "ggml-base.en.bin"), model], check=True)
        if data_setup:
            data_setup(app_dir)
        environment = dict(env if env is not None else os.environ, XDG_DATA_HOME=str(self.data))
        try:
            self.session = Session.ready(binary, READY, env=environment)
            if main_layout:
                self.show_main_layout()
        except BaseException:
            self.close()
            raise

    def show_main_layout(self):
        # No API key is stored, so the page would start on the onboarding; the flag skips it.
        self.session.execute("localStorage.setItem('tlva-skip-onboarding', '1'); return true;")
        # Loaded anew through the driver, which answers once the new document has loaded.
        self.session.command("POST", "/url", {"url": self.session.execute("return location.href")})
        self.session.wait_for("return !!document.querySelector('nav')")
        self.session.execute(RECORDER)
        self.main_handle = self.session.command("GET", "/window")

    def bind(self, mode, binding=BINDING):
        # The start-up registration of the stored chord comes 800 ms after start. Done while a
        # test holds the chord, it would take the held key for a new one and count its repeats
        # as presses; so the test's own binding waits until that moment has surely passed.
        started = start_time_epoch(self.session.program_pid)
        time.sleep(max(0.0, started + STARTUP_REGISTRATION_S - time.time()))
        reply = self.session.invoke_when_ready("set_binding", {"binding": binding, "mode": mode})
        assert reply == {"ok": {"mode": mode, "binding": binding}}, reply

    def reset_recorder(self):
        self.session.execute("window.e2e.status = []; window.e2e.notices = [];"
                             "window.e2e.calls = []; return true;")

    def recorded(self):
        return self.session.execute("return window.e2e")

    def wait_for_notice(self, text, timeout=60):
        self.session.wait_for(
            f"return window.e2e.notices.includes({text!r})", timeout=timeout)

    def wait_in_overlay(self, script, timeout=10):
        """Waits until `script` is true in the overlay's page."""
        deadline = time.time() + timeout
        while not self.in_overlay(script):
            if time.time() > deadline:
                raise AssertionError(f"timed out in the overlay waiting for: {script}")
            time.sleep(0.05)

    def in_overlay(self, script):
        """Runs `script` in the overlay's page and comes back to the main page."""
        overlay = [h for h in self.session.command("GET", "/window/handles")
                   if h != self.main_handle][0]
        self.session.command("POST", "/window", {"handle": overlay})
        try:
            return self.session.execute(script)
        finally:
            self.session.command("POST", "/window", {"handle": self.main_handle})

    def newest_history_text(self):
        reply = self.session.invoke("list_history", {"limit": 1})
        assert "ok" in reply and len(reply["ok"]) == 1, reply
        return reply["ok"][0]["text"]

    def close(self):
        session = getattr(self, "session", None)
        if session:
            session.close()
        shutil.rmtree(self.data, ignore_errors=True)


class TextWindow:
    """A GTK window of the test's own that holds the keyboard focus and reports its text."""

    def __init__(self, title="Talvora test text"):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="talvora-text-"))
        self.output = self.folder / "text"
        self.process = subprocess.Popen([tool("TALVORA_TEXT_WINDOW"), str(self.output), title])
        try:
            # One look at the windows per try: a second search can find none on a busy display.
            found = []

            def focused():
                found[:] = x_windows(title)
                return bool(found) and active_window() == found[0]

            if not wait_until(focused):
                raise AssertionError("the text window did not get the keyboard focus")
            self.window = found[0]
        except BaseException:
            self.close()
            raise

    def text(self):
        try:
            return self.output.read_text()
        except OSError:
            return None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def press_chord(chord=CHORD):
    subprocess.run(["xdotool", "keydown", chord], check=True)


def release_chord(chord=CHORD):
    subprocess.run(["xdotool", "keyup", chord], check=True)


def tap_chord():
    press_chord()
    time.sleep(0.1)
    release_chord()


def speech_file(folder, words="talvora types what you say"):
    """Spoken words as a WAV file, made with espeak-ng (about 1.5 s)."""
    path = pathlib.Path(folder) / "speech.wav"
    if not path.exists():
        subprocess.run(["espeak-ng", "-w", str(path), words], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def play_into_microphone(path):
    """Plays the file into the null sink whose monitor is the virtual microphone; returns when
    it has been played."""
    subprocess.run(["paplay", "-d", "vsink", str(path)], check=True)


class CloudDictationTest(unittest.TestCase):
    """Dictation through the cloud engine of loopback services shared by the class's tests, with
    spoken words to play."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.speech = speech_file(cls.folder.name)
        cls.services = Services()

    @classmethod
    def tearDownClass(cls):
        cls.services.close()
        cls.folder.cleanup()

    def start_program(self, binary, api_key):
        """The program on the cloud engine with `api_key` stored; ended, and the key cleared,
        when the test ends."""
        env = dict(os.environ, KESTRUNE_API_BASE=self.services.base,
                   TALVORA_TEST_MODEL_BASE_URL=self.services.base + "/models")
        program = Program(binary, model=None, env=env)
        self.addCleanup(program.close)
        session = program.session
        assert "ok" in session.invoke("set_api_key", {"apiKey": api_key})
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", IDENTIFIER,
                                         "account", "kestrune-api-key"])
        settings = session.invoke_when_ready("get_settings")["ok"]
        settings["engine"] = "cloud"
        assert "ok" in session.invoke("update_settings", {"settings": settings})
        return program
