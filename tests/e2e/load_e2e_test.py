#!/usr/bin/env python3
"""A thousand command calls from the page at once while a dictation runs, then `kill -9` during
a dictation, in the real program.

The dictation records a tone from the test environment's virtual microphone and goes to a cloud
service on loopback that answers only after 5 s, so the calls arrive while it is transcribing.
Run inside scripts/with-test-env.sh:  load_e2e_test.py path/to/talvora
"""
import http.server
import json
import os
import pathlib
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import suite  # noqa: E402
from webdriver import Session  # noqa: E402

BINARY = None
CALLS = 1000
TRANSCRIBE_DELAY_S = 5.0

FIRE_CALLS = """
const shell = window.talvoraShell;
const count = arguments[0];
const t0 = performance.now();
const settle = (p, i) => p.then((value) => ({i, ok: value, at: performance.now() - t0}),
                                (error) => ({i, error: String(error), at: performance.now() - t0}));
const stop = settle(shell.invoke('stop_capture', {}), -1);
const calls = [];
for (let i = 0; i < count; i++) {
  switch (i % 4) {
    case 0: calls.push(settle(shell.invoke('get_settings', {}), i)); break;
    case 1: calls.push(settle(shell.invoke('list_history', {limit: 1 + i % 7}), i)); break;
    case 2: calls.push(settle(shell.invoke('delete_model', {name: 'm' + i}), i)); break;
    default: calls.push(settle(shell.invoke('summary', {}), i));
  }
}
Promise.allSettled(calls).then(async (settled) => {
  const results = settled.map((s) => s.value);
  done({results, stop: await stop});
});
"""


class SlowCloud(http.server.BaseHTTPRequestHandler):
    def _reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):  # the account check
        self._reply({"email": None})

    uploads = 0

    def do_POST(self):  # the transcription
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        SlowCloud.uploads += 1
        time.sleep(TRANSCRIBE_DELAY_S)
        self._reply({"text": "load test"})

    def log_message(self, *args):
        pass


class LoadEndToEnd(unittest.TestCase):
    killed = False

    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SlowCloud)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.dir = tempfile.TemporaryDirectory()
        env = dict(os.environ,
                   KESTRUNE_API_BASE=f"http://127.0.0.1:{cls.server.server_address[1]}",
                   XDG_DATA_HOME=cls.dir.name)
        cls.session = Session(BINARY, env=env)
        try:
            cls.session.wait_for("return document.readyState === 'complete' && !!window.talvoraShell")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if not cls.killed:
                cls.session.invoke("clear_api_key")
        finally:
            cls.session.close()
            cls.server.shutdown()
            cls.dir.cleanup()

    def record_a_tone(self):
        tone = pathlib.Path(self.dir.name) / "tone.wav"
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", str(tone), "synth", "1", "sine", "440",
                        "vol", "0.3"], check=True)
        self.assertEqual(self.session.invoke("start_capture"), {"ok": None})
        subprocess.run(["paplay", "-d", "vsink", str(tone)], check=True)

    def test_1_thousand_calls_during_a_dictation(self):
        settings = self.session.invoke_when_ready("get_settings")["ok"]
        settings = dict(settings, engine="cloud", autoInject=False)
        self.assertEqual(self.session.invoke("update_settings", {"settings": settings}), {"ok": settings})
        self.assertIn("ok", self.session.invoke("set_api_key", {"apiKey": "load-test-key"}))

        self.record_a_tone()
        outcome = self.session.execute_async(FIRE_CALLS, CALLS, timeout=120)
        results, stop = outcome["results"], outcome["stop"]
        self.assertEqual(stop.get("ok"), "load test", stop)
        self.assertEqual(sorted(r["i"] for r in results), list(range(CALLS)), "each answered once")
        for r in results:
            i = r["i"]
            if i % 4 == 0:
                self.assertEqual(r.get("ok"), settings, r)
            elif i % 4 == 1:
                self.assertIn(len(r.get("ok", [None, None, None])), (0, 1), r)
            elif i % 4 == 2:
                self.assertEqual(r.get("error"), f"unknown model: m{i}", r)
            else:
                self.assertIn(r.get("ok", {}).get("totalTranscriptions"), (0, 1), r)
        last = max(r["at"] for r in results)
        during = sum(1 for r in results if r["at"] < stop["at"])
        print(f"\n{CALLS} calls answered in {last:.0f} ms, {during} of them while the dictation "
              f"was transcribing (it answered after {stop['at']:.0f} ms)", file=sys.stderr)
        self.assertEqual(during, CALLS, "a call waited for the dictation")
        history = self.session.invoke("list_history")["ok"]
        self.assertEqual([row["text"] for row in history], ["load test"])

    def test_2_kill_during_a_dictation_keeps_the_database(self):
        uploads = SlowCloud.uploads
        self.record_a_tone()
        self.session.execute("window.talvoraShell.invoke('stop_capture', {}); return true;")
        deadline = time.time() + 20
        while SlowCloud.uploads == uploads and time.time() < deadline:
            time.sleep(0.05)
        self.assertGreater(SlowCloud.uploads, uploads, "the dictation did not reach the service")
        # The dictation has read the key; it must not outlive the program in the shared keyring.
        self.assertIn("ok", self.session.invoke("clear_api_key"))
        os.kill(self.session.program_pid, signal.SIGKILL)
        LoadEndToEnd.killed = True
        deadline = time.time() + 10
        while os.path.exists(f"/proc/{self.session.program_pid}/exe") and time.time() < deadline:
            time.sleep(0.05)

        db = sqlite3.connect(pathlib.Path(self.dir.name) / "dev.talvora.app" / "talvora.sqlite")
        try:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            self.assertEqual([r[0] for r in db.execute("SELECT text FROM history")], ["load test"])
        finally:
            db.close()


if __name__ == "__main__":
    BINARY = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
