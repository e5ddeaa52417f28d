#!/usr/bin/env python3
"""The main page's views in the real web view: the history with 500 rows, a keystroke in its
search box, and the models view under a flood of download reports.

Run inside the test environment:
  scripts/with-test-env.sh python3 bench/views_bench.py build/talvora [rounds]
Targets: the history view with 500 rows drawn < 100 ms after the click that opens it; a keystroke
in the search box shown < 16 ms after the key went down; the models view draws every download
report without falling behind (frames stay short, the bar ends at the last report).
"""
import datetime
import os
import pathlib
import sqlite3
import statistics
import sys
import tempfile
import time
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import views_e2e_test as e2e  # noqa: E402
from loopback_services import Services  # noqa: E402

ROWS = 500

# How the frame is timed: the change is in the page when React has committed it (the mutation
# observer). The frame that shows it starts with the next animation-frame callback; its style, layout
# and paint run right after that callback, so a message posted from the callback is handled once they
# are done ("laid out and painted"). The animation-frame callback after that one starts the following
# frame, which the web view begins only once the frame before is drawn ("next frame begun"): the upper
# bound, with up to one frame interval of waiting in it.
PAINTED = """
const painted = (t0, committed) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  let drawn = null;
  channel.port1.onmessage = () => { drawn = performance.now() - t0; };
  channel.port2.postMessage(0);
  requestAnimationFrame(() => {
    const next = performance.now() - t0;
    setTimeout(() => done([committed, drawn ?? next, next]));
  });
});
"""

# From the press on the History button to the loaded list in the page (reply and React's commit),
# and to the painted frame. The list draws only the rows near the view, with spacers for the rest,
# and keeps its first and last rows in the page (where Tab enters it): both ends there mark the
# whole list placed.
OPEN_HISTORY = PAINTED + """
const [button, newest, oldest] = arguments;
const t0 = performance.now();
const drawn = (text) => [...document.querySelectorAll('main .group')].some(
  (row) => row.firstElementChild.textContent === text);
const observer = new MutationObserver(() => {
  if (drawn(newest) && drawn(oldest)) {
    observer.disconnect();
    painted(t0, performance.now() - t0);
  }
});
observer.observe(document.body, {childList: true, subtree: true});
button.click();
"""

# From a key-down in the search box (its new text set as typing would) to the list changed in the
# page (script and React's commit), and to the painted frame.
KEYSTROKE = PAINTED + """
const [box, value] = arguments;
const list = document.querySelector('main .group').parentElement;
const t0 = performance.now();
const observer = new MutationObserver(() => {
  observer.disconnect();
  painted(t0, performance.now() - t0);
});
observer.observe(list, {childList: true, subtree: true, attributes: true});
box.focus();
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
box.dispatchEvent(new KeyboardEvent('keydown', {key: value.slice(-1) || 'Backspace', bubbles: true}));
setter.call(box, value);
box.dispatchEvent(new Event('input', {bubbles: true}));
"""

# Frame intervals while a download runs, and how far the drawn bar trails the last report.
WATCH_FRAMES = """
window.__frames = []; window.__reports = 0; window.__last = null;
window.talvoraShell.listen('model-download', (e) => { window.__reports++; window.__last = e.payload; });
let prev = performance.now();
const tick = (now) => { window.__frames.push(now - prev); prev = now;
  if (window.__watch) requestAnimationFrame(tick); };
window.__watch = true; requestAnimationFrame(tick);
return true;
"""


def row_text(i):
    return f"dictation {i} about the useEffect hook and the reducer for row {i % 37}"


def seed_history(db_path):
    now = datetime.datetime.now(datetime.timezone.utc)
    with sqlite3.connect(db_path) as db:
        for i in range(ROWS):
            created = (now - datetime.timedelta(minutes=i)).isoformat(timespec="milliseconds")
            text = row_text(i)
            db.execute("INSERT INTO history (id, text, engine, model, language, duration_ms, "
                       "word_count, created_at, injected) VALUES (?, ?, 'local', 'ggml-base.en', "
                       "'en', 2300, 12, ?, 1)", (str(uuid.uuid4()), text, created))


def element(p, xpath):
    return {e2e.ELEMENT: p.find(xpath)}


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def report(what, samples, tail):
    def figure(name, index):
        values = [sample[index] for sample in samples]
        return f"{name}: median {statistics.median(values):.1f} ms, max {max(values):.1f} ms"
    print(f"{what} to {figure('change in the page', 0)}; {figure('laid out and painted', 1)}; "
          f"{figure('next frame begun', 2)} {tail}")


def main():
    e2e.BINARY = pathlib.Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    services = Services()
    data = pathlib.Path(tempfile.mkdtemp(prefix="views-bench-", dir=os.environ.get("TALVORA_TEST_ENV_ROOT")))
    try:
        # The test environment's web view setting (compositing off), as the other benchmarks run.
        p = e2e.Program(data, services, compositing=False)
        p.main_layout()
        p.close()
        seed_history(data / "dev.talvora.app" / "talvora.sqlite")

        p = e2e.Program(data, services, compositing=False)
        p.main_layout()
        opens, keys = [], []
        for _ in range(rounds):
            p.go("Dashboard")
            p.wait_text("Quick capture")
            nav = element(p, "//aside//button[normalize-space(.)='History'] | //nav//button[normalize-space(.)='History']")
            opens.append(p.session.execute_async(OPEN_HISTORY, nav, row_text(0), row_text(ROWS - 1)))
            box = element(p, "//input[@placeholder='Search transcripts…']")
            # Each edit changes the shown list: narrower, narrower, none or one, all again.
            for value in ("1", "12", "123", ""):
                keys.append(p.session.execute_async(KEYSTROKE, box, value))
        print(f"machine load average {load_average()} on {os.cpu_count()} processors")
        report(f"history view, {ROWS} rows, click", opens, f"over {rounds} openings (target < 100 ms)")
        report("search keystroke", keys, f"over {len(keys)} keys (target < 16 ms)")

        # 32 MiB in 4 KiB chunks: 8,192 reports as fast as loopback carries them.
        services.models["ggml-tiny.en"] = (os.urandom(32 << 20), 4096, 0.0)
        p.go("Models")
        p.wait_text("Tiny — English")
        p.js(WATCH_FRAMES)
        started = time.time()
        p.click(p.find("//div[div/div[normalize-space(.)='Tiny — English']]//button[normalize-space(.)='Download']"))
        p.wait_js("return !!window.__last && window.__last.done", timeout=120)
        elapsed = time.time() - started
        p.wait_js("return document.body.innerText.includes('Installed')")
        frames = p.js("window.__watch = false; return window.__frames")
        reports = p.js("return window.__reports")
        frames = sorted(frames[1:])
        print(f"download of 32 MiB: {reports} reports in {elapsed:.2f} s "
              f"({reports / elapsed:.0f} per second); frame interval median {statistics.median(frames):.1f} ms, "
              f"p95 {frames[int(len(frames) * 0.95)]:.1f} ms, max {frames[-1]:.1f} ms over {len(frames)} frames")
        p.close()
    finally:
        services.close()


if __name__ == "__main__":
    main()
