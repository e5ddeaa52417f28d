#!/usr/bin/env python3
"""The real program beside a floor (a bare GTK window with one WebKitGTK web view and a tiny
inline page), launched in turns in one run, both under WebKitWebDriver:

- time from process start to the first frame with content (the `talvora-first-frame` mark;
  for the program also `talvora-main-layout` when the page sets it), median over the launches;
- total proportional set size of the process and all its web processes, idle, 8 s after start;
- for the program, the round trip of a bare message through the page module and the bridge
  (a name that no command has, answered at once: "Command nope not found"), of a shell command (`plugin:app|version`, through the permission
  check), of a program command refused in its task (`delete_entry` without its argument: the
  dispatch path without a body) and of a program command (`get_settings`, through dispatch, a
  worker task and SQLite), 1,000 calls each, each call timed alone: the mean and the per-call
  percentiles (median, p90, p99, p99.9, max) at the page clock's resolution.

Run inside the test environment:
  scripts/with-test-env.sh python3 bench/shell_bench.py build/talvora build/webview_floor [launches]
Targets: first frame and PSS within 1.05x the floor; command round trip within 1.1x the bare message.
"""
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from webdriver import Session, descendants, start_time_epoch  # noqa: E402

CALLS = 1000
IDLE_SECONDS = 8

# Epoch milliseconds of a performance mark, or null while the page has not set it.
MARK = """
const mark = performance.getEntriesByName(arguments[0])[0];
return mark ? performance.timeOrigin + mark.startTime : null;
"""

# One call after the other, each timed alone, and the kinds take turns call by call, so that all
# of them meet the same load on the machine. The page's clock ticks in coarse steps (CLOCK_STEP,
# printed), so a single reading is a whole number of steps: the percentiles are per call at that
# resolution, and the mean (the sum of all readings over the calls) is exact to one step in the
# whole run.
KINDS = ("bare", "shell", "dispatch", "program")
ROUND_TRIPS = """
const [kinds, count] = arguments;
const shell = window.talvoraShell;
const calls = {
  bare: () => shell.invoke('nope').catch(() => {}),
  shell: () => shell.invoke('plugin:app|version'),
  dispatch: () => shell.invoke('delete_entry').catch(() => {}),
  program: () => shell.invoke('get_settings'),
};
(async () => {
  for (const kind of kinds) for (let i = 0; i < 50; i++) await calls[kind]();
  const samples = Object.fromEntries(kinds.map((kind) => [kind, []]));
  for (let i = 0; i < count; i++) {
    for (const kind of kinds) {
      const t0 = performance.now();
      await calls[kind]();
      samples[kind].push(performance.now() - t0);
    }
  }
  done(samples);
})();
"""

# How finely the page's clock ticks: the smallest step between two readings.
CLOCK_STEP = """
let smallest = Infinity, last = performance.now();
for (let i = 0; i < 200000; i++) {
  const now = performance.now();
  if (now > last) { smallest = Math.min(smallest, now - last); last = now; }
}
return smallest;
"""


def memory_kib(pid):
    """(PSS, USS, anonymous PSS) of one process. The file-backed part of PSS depends on how many
    other processes on the machine map the same libraries at that moment (other WebKit programs
    halve it), so the anonymous part is given apart: it is this process's own."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    fields[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    return (fields.get("Pss", 0), fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0),
            fields.get("Pss_Anon", 0))


def cpu_ms(pid):
    """User and system time the process has used so far."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return 0
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def wait_for_mark(session, name, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = session.execute(MARK, name)
        if value is not None:
            return value
        time.sleep(0.02)
    return None


def launch(binary, measure_round_trips=False):
    session = Session(binary)
    try:
        started_ms = start_time_epoch(session.program_pid) * 1000
        first = wait_for_mark(session, "talvora-first-frame")
        tree = [session.program_pid] + descendants(session.program_pid)
        cpu_at_first = sum(cpu_ms(p) for p in tree)
        layout = wait_for_mark(session, "talvora-main-layout", timeout=3)
        remaining = started_ms / 1000 + IDLE_SECONDS - time.time()
        if remaining > 0:
            time.sleep(remaining)
        processes = [session.program_pid] + descendants(session.program_pid)
        memory = [memory_kib(p) for p in processes]
        result = {
            "first": first - started_ms,
            "layout": layout - started_ms if layout is not None else None,
            "pss_mib": sum(m[0] for m in memory) / 1024,
            "uss_mib": sum(m[1] for m in memory) / 1024,
            "anon_mib": sum(m[2] for m in memory) / 1024,
            "cpu_ms": sum(cpu_ms(p) for p in processes),
            "cpu_first_ms": cpu_at_first,
            "processes": len(processes),
            "load": os.getloadavg()[0],
        }
        if measure_round_trips:
            result["clock_step"] = session.execute(CLOCK_STEP)
            wait_for_database(session)
            result["trips"] = session.execute_async(ROUND_TRIPS, list(KINDS), CALLS, timeout=600)
        return result
    finally:
        session.close()


def wait_for_database(session):
    deadline = time.time() + 10
    while session.invoke("get_settings").get("error") == "database not initialized":
        if time.time() > deadline:
            break
        time.sleep(0.05)


def prepare(program, floor):
    """One launch of each before the measured ones, so both start from warm file caches, and the
    program's page skips its first-run flow and shows its main layout."""
    session = Session(program)
    try:
        wait_for_mark(session, "talvora-first-frame")
        session.execute("localStorage.setItem('tlva-skip-onboarding', '1'); return 1")
    finally:
        session.close()  # an orderly end, which keeps what the page stored
    Session(floor).close()


def summary(name, runs):
    firsts = [r["first"] for r in runs]
    pss = [r["pss_mib"] for r in runs]
    uss = [r["uss_mib"] for r in runs]
    anon = [r["anon_mib"] for r in runs]
    cpu = [r["cpu_ms"] for r in runs]
    cpu_first = [r["cpu_first_ms"] for r in runs]
    layouts = [r["layout"] for r in runs if r["layout"] is not None]
    print(f"{name:8} first frame ms (load average then): "
          + " ".join(f"{r['first']:.0f} ({r['load']:.1f})" for r in runs)
          + "; PSS MiB: " + " ".join(f"{v:.0f}" for v in pss))
    line = (f"{name:8} first frame median {statistics.median(firsts):6.0f} ms "
            f"(min {min(firsts):.0f}, max {max(firsts):.0f}); "
            f"PSS median {statistics.median(pss):6.1f} MiB (anonymous {statistics.median(anon):6.1f}), "
            f"private {statistics.median(uss):6.1f} MiB "
            f"over {runs[0]['processes']} processes; CPU time to the first frame "
            f"{statistics.median(cpu_first):.0f} ms, in the first {IDLE_SECONDS} s "
            f"{statistics.median(cpu):.0f} ms")
    if layouts:
        line += f"; main layout median {statistics.median(layouts):.0f} ms"
    print(line)
    return statistics.median(firsts), statistics.median(pss), statistics.median(anon)


def main():
    program = pathlib.Path(sys.argv[1]).resolve()
    floor = pathlib.Path(sys.argv[2]).resolve()
    launches = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    runs = {"program": [], "floor": []}
    trips = None
    prepare(program, floor)
    for i in range(launches):
        # Alternate which one goes first, so neither always meets a warmer machine.
        order = [("program", program), ("floor", floor)]
        if i % 2:
            order.reverse()
        for name, binary in order:
            result = launch(binary, measure_round_trips=(name == "program" and trips is None))
            trips = trips or result.get("trips")
            runs[name].append(result)
            if "clock_step" in result:
                print(f"page clock step: {result['clock_step']:.3f} ms")
    print(f"{launches} launches each, interleaved; process start read from /proc (10 ms ticks); "
          f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
    program_first, program_pss, program_anon = summary("program", runs["program"])
    floor_first, floor_pss, floor_anon = summary("floor", runs["floor"])
    print(f"ratio    first frame {program_first / floor_first:.2f}x (target <= 1.05x), "
          f"PSS {program_pss / floor_pss:.2f}x (target <= 1.05x), "
          f"anonymous PSS {program_anon / floor_anon:.2f}x")
    for kind in KINDS:
        samples = trips[kind]
        print(f"round trip {kind:8} over {CALLS} calls, per call: mean {statistics.mean(samples):.3f} ms, "
              f"median {percentile(samples, 50):.3f}, p90 {percentile(samples, 90):.3f}, "
              f"p99 {percentile(samples, 99):.3f}, p99.9 {percentile(samples, 99.9):.3f}, "
              f"max {max(samples):.3f} ms")
    means = {kind: statistics.mean(samples) for kind, samples in trips.items()}
    print("ratio    of means to the bare message: " + ", ".join(
        f"{kind} {means[kind] / means['bare']:.2f}x" for kind in ("shell", "dispatch", "program"))
        + " (target <= 1.1x)")


if __name__ == "__main__":
    main()
