#!/usr/bin/env python3
"""Command round trip from a page and time to the main page's first paint, on the real program.

Run inside the test environment:
  scripts/with-test-env.sh python3 bench/shell_roundtrip.py build/talvora [launches]
Targets: round-trip median < 0.5 ms; first paint < 700 ms after the process starts.
"""
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from webdriver import Session, start_time_epoch  # noqa: E402

CALLS = 1000

BATCH = 10

# performance.now() around the invoke promise, calls one after another. WebKit rounds
# performance.now() to whole milliseconds, so each sample is the mean of a batch of BATCH calls.
ROUND_TRIPS = """
const [cmd, count, batch] = arguments;
(async () => {
  const shell = window.talvoraShell;
  for (let i = 0; i < 20; i++) await shell.invoke(cmd).catch(() => {});
  const samples = [];
  const start = performance.now();
  for (let i = 0; i < count; i += batch) {
    const t0 = performance.now();
    for (let j = 0; j < batch; j++) await shell.invoke(cmd).catch(() => {});
    samples.push((performance.now() - t0) / batch);
  }
  done({samples, total: performance.now() - start});
})();
"""

# Epoch milliseconds of the main page's first frame with its content mounted.
FIRST_PAINT = """
const mark = performance.getEntriesByName('talvora-first-frame')[0];
done(mark ? performance.timeOrigin + mark.startTime : null);
"""


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def wait_for_database(session):
    deadline = time.time() + 10
    while session.invoke("get_settings").get("error") == "database not initialized":
        if time.time() > deadline:
            break
        time.sleep(0.05)


def round_trip(session, cmd):
    result = session.execute_async(ROUND_TRIPS, cmd, CALLS, BATCH, timeout=120)
    samples = result["samples"]
    print(f"round trip `{cmd}` over {CALLS} calls (per-call means of batches of {BATCH}): "
          f"median {statistics.median(samples):.3f} ms, p99 {percentile(samples, 99):.3f} ms, "
          f"mean {result['total'] / CALLS:.3f} ms")
    return statistics.median(samples)


def main():
    binary = pathlib.Path(sys.argv[1]).resolve()
    launches = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    paints = []
    median = None
    for launch in range(launches):
        session = Session(binary)
        try:
            session.wait_for("return performance.getEntriesByName('talvora-first-frame').length > 0")
            started = start_time_epoch(session.program_pid)
            paints.append(session.execute_async(FIRST_PAINT) - started * 1000)
            if launch == 0:
                wait_for_database(session)
                median = round_trip(session, "get_settings")
                round_trip(session, "nope")  # answered by the shell alone: "Command nope not found"
        finally:
            session.close()
    print(f"first frame of the main page after process start over {launches} launches: "
          f"median {statistics.median(paints):.0f} ms, max {max(paints):.0f} ms "
          "(process start has 10 ms resolution)")
    print(f"targets: round-trip median < 0.5 ms: {'met' if median < 0.5 else 'missed'}; "
          f"first paint < 700 ms: {'met' if statistics.median(paints) < 700 else 'missed'}")


if __name__ == "__main__":
    main()
