"""A small WebDriver client over urllib for driving the real program through WebKitWebDriver."""
import base64
import json
import os
import pathlib
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def processes():
    """(pid, fields of /proc/pid/stat after the name: state, parent, process group, ...) of every
    process."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        yield int(entry), stat[stat.rindex(")") + 2:].split()


def children_of(pid):
    """Process ids whose parent is `pid`."""
    return [child for child, fields in processes() if int(fields[1]) == pid]


def descendants(pid):
    """Every process below `pid`: its children, theirs, and so on."""
    found = []
    for child in children_of(pid):
        found += [child] + descendants(child)
    return found


def group_alive(group):
    """Whether any process of the process group still runs (zombies count as ended)."""
    return any(int(fields[2]) == group and fields[0] != "Z" for _, fields in processes())


def process_state(pid):
    """The one-letter state of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rindex(")") + 2]


def start_time_epoch(pid):
    """When the process started, in seconds since the epoch (clock-tick resolution)."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    started_after_boot = int(stat[stat.rindex(")") + 2:].split()[19]) / os.sysconf("SC_CLK_TCK")
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return time.time() - (uptime - started_after_boot)


class WebDriverError(Exception):
    pass


class Session:
    """One WebKitWebDriver process on 127.0.0.1 and one session with the program it starts."""

    def __init__(self, binary, args=("--automation",), env=None, page_load_strategy=None):
        """`page_load_strategy` "none" lets commands run while a page loads, rather than wait."""
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        # What the driver and the program it starts write to standard error (WebKit's warnings,
        # the program's own lines, a crash), kept for a session that is lost.
        output = pathlib.Path(os.environ.get("TALVORA_TEST_OUTPUT", "build/test-output"))
        output.mkdir(parents=True, exist_ok=True)
        self.log_path = output / f"webdriver-{time.strftime('%H%M%S')}-{self.port}.log"
        self._log = open(self.log_path, "wb")
        # Its own process group, so the driver and the program it starts can be ended together.
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            stdout=subprocess.DEVNULL, stderr=self._log, start_new_session=True, env=env)
        self.session_id = None
        self.program_pid = None
        try:
            self._wait_for_driver()
            self.spawned_at = time.time()
            caps = {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": str(binary), "args": list(args)}}}}
            if page_load_strategy:
                caps["capabilities"]["alwaysMatch"]["pageLoadStrategy"] = page_load_strategy
            self.session_id = self._request("POST", "/session", caps)["sessionId"]
            self.program_pid = self._find_program(binary)
        except BaseException:
            self.close()
            raise

    def _find_program(self, binary):
        """The driver's child that runs `binary` (the program it started for the session)."""
        wanted = os.path.realpath(binary)
        for pid in children_of(self.driver.pid):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == wanted:
                    return pid
            except OSError:
                continue
        return None

    @classmethod
    def ready(cls, binary, script="return document.readyState === 'complete'", **kwargs):
        """A started session whose page satisfies `script`; nothing is left running on failure."""
        session = cls(binary, **kwargs)
        try:
            session.wait_for(script, loading=True)
        except BaseException:
            session.close()
            raise
        return session

    def _wait_for_driver(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                self._request("GET", "/status", timeout=1)
                return
            except (OSError, WebDriverError):
                time.sleep(0.05)
        raise WebDriverError("WebKitWebDriver did not start")

    def _request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            if "session deleted" in text:
                text += f"; the driver's and the program's output: {self.log_path}"
            raise WebDriverError(text) from None

    def command(self, method, path, body=None, timeout=60):
        return self._request(method, f"/session/{self.session_id}{path}", body, timeout)

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        """Runs `script` with `done` bound to the WebDriver callback."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.command("POST", "/execute/async", {"script": wrapped, "args": list(args)},
                            timeout=timeout)

    def invoke(self, cmd, args=None):
        """Calls a command through the page's shell module: {"ok": value} or {"error": text}."""
        return self.execute_async(
            "window.talvoraShell.invoke(arguments[0], arguments[1])"
            ".then((value) => done({ok: value}), (error) => done({error, type: typeof error}));",
            cmd, args or {})

    def invoke_when_ready(self, cmd, args=None, timeout=10):
        """`invoke`, asked again while the database is still opening in the background."""
        deadline = time.time() + timeout
        while True:
            reply = self.invoke(cmd, args)
            if reply.get("error") != "database not initialized" or time.time() > deadline:
                return reply
            time.sleep(0.1)

    def wait_for(self, script, timeout=20, loading=False):
        """Waits until `script` returns true. While the first page is `loading`, a script the
        driver cannot run yet counts as not true."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if self.execute(script):
                    return
            except WebDriverError:
                if not loading:
                    raise
            time.sleep(0.05)
        raise WebDriverError(f"timed out waiting for: {script}")

    def screenshot(self, path):
        png = base64.b64decode(self.command("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)

    # The program waits at most 30 s for a dictation under way, then writes what the pages stored.
    PROGRAM_END_BOUND = 40

    def close(self):
        """Ends the program as a desktop session does, then the driver and whatever is left in its
        process group. True when the program ended by itself within its bound after one SIGTERM
        (or had ended before); False when it had to be killed.

        The driver is ended only once the program is gone: deleting the session makes the driver
        kill the program outright, and the driver's process group holds the program too, so a
        signal to the group would be the program's second, which ends it without writing what
        the pages stored."""
        ended_in_order = self._end_program()
        self.session_id = None
        self._end_driver()
        self._log.close()
        return ended_in_order

    def _end_program(self):
        pid = self.program_pid
        if not pid or process_state(pid) in (None, "Z"):
            return True
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return True
        deadline = time.time() + self.PROGRAM_END_BOUND
        while process_state(pid) not in (None, "Z") and time.time() < deadline:
            time.sleep(0.05)
        if process_state(pid) in (None, "Z"):
            return True
        print(f"the program ({pid}) did not end within {self.PROGRAM_END_BOUND} s of SIGTERM; "
              f"killed; its output: {self.log_path}", file=sys.stderr)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return False

    def _end_driver(self):
        if self.driver.poll() is None:
            try:
                os.killpg(self.driver.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        # Nothing of this session may outlast it: a process still ending would hold what the
        # next one needs (the hotkey's grab among them).
        deadline = time.time() + 10
        while group_alive(self.driver.pid) and time.time() < deadline:
            time.sleep(0.05)
        if group_alive(self.driver.pid):
            os.killpg(self.driver.pid, signal.SIGKILL)
        if self.driver.poll() is None:
            self.driver.wait()
