#!/usr/bin/env python3
"""CPU of the whole program while it dictates, beside the floor's idle figure.

The program (its own process, its web process and its network process: every descendant) runs a
hotkey dictation with the cloud engine on loopback, whose answer is held back so that the pill
shows "Transcribing" for the whole window measured. For each phase the benchmark prints the CPU
time of every process over the window, as a share of one core: idle on the main layout, 30 s with
the hotkey held, then 20 s of transcription. Beside it the floor (bench/webview_floor.c: one GTK
window, one web view, a tiny page) idling. The recording then goes on for 10 s with the main window
minimized, which the web view takes as a page nobody sees (it stops drawing it): what is left is the
overlay's drawing and the recorder. The program's busiest threads are named for each phase, so that
a change shows where the time went. Figures come from /proc (user + system time, 10 ms
ticks); the machine's load average is printed with each one.

Run inside the test environment:
  scripts/with-test-env.sh python3 bench/dictation_cpu_bench.py build/talvora build/webview_floor
Optional third argument: "off" (the test environment's WEBKIT_DISABLE_COMPOSITING_MODE=1, the
default), "on" (WebKit's compositing, the program's default on a desktop) or "both".
Target: at most 0.03 of one core while recording and while transcribing.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import views_e2e_test as e2e  # noqa: E402
from loopback_services import Services  # noqa: E402
from webdriver import Session, descendants  # noqa: E402
from xwindows import PlainWindow, screen_size  # noqa: E402

CHORD = "ctrl+shift+F9"
IDLE_S, RECORDING_S, COVERED_S, MINIMIZED_S, TRANSCRIBING_S = 10, 30, 10, 10, 20
TICK_S = 1 / os.sysconf("SC_CLK_TCK")


def stat_fields(path):
    try:
        with open(path) as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def cpu_s(path):
    fields = stat_fields(path)
    return (int(fields[1][11]) + int(fields[1][12])) * TICK_S if fields else 0.0


def snapshot(root):
    """CPU seconds so far of each process of the tree and of each thread of the root process."""
    processes = {pid: (stat_fields(f"/proc/{pid}/stat") or ("?", []))[0] for pid in
                 [root] + descendants(root)}
    per_process = {(pid, name): cpu_s(f"/proc/{pid}/stat") for pid, name in processes.items()}
    threads = {}
    for task in pathlib.Path(f"/proc/{root}/task").iterdir():
        fields = stat_fields(task / "stat")
        if fields:
            threads[(task.name, fields[0])] = cpu_s(task / "stat")
    return per_process, threads


def measure(root, seconds):
    before = snapshot(root)
    time.sleep(seconds)
    after = snapshot(root)
    used = lambda a, b: {k: a[k] - b.get(k, 0.0) for k in a}  # noqa: E731
    return used(after[0], before[0]), used(after[1], before[1]), seconds


def report(phase, measured):
    processes, threads, seconds = measured
    total = sum(processes.values()) / seconds
    parts = ", ".join(f"{name} {value / seconds:.3f}" for (_, name), value in
                      sorted(processes.items(), key=lambda item: -item[1]))
    busiest = sorted(threads.items(), key=lambda item: -item[1])[:5]
    names = ", ".join(f"{name} {value / seconds:.3f}" for (_, name), value in busiest if value > 0)
    print(f"{phase:28} {total:.3f} core over {seconds} s (load {os.getloadavg()[0]:.1f}): {parts}; "
          f"program threads: {names or 'none'}")
    return total


def measure_covered(pid):
    width, height = screen_size()
    cover = PlainWindow(0, 0, width, height)
    try:
        cover.show()
        time.sleep(0.5)
        return measure(pid, COVERED_S)
    finally:
        cover.close()
        time.sleep(0.5)


def main_window_ids():
    return subprocess.run(["xdotool", "search", "--name", "^Talvora$"], capture_output=True,
                          text=True).stdout.split()


def program_run(binary, compositing, services, root, wav):
    data = pathlib.Path(tempfile.mkdtemp(prefix="cpu-bench-", dir=root))
    p = e2e.Program(data, services, compositing=compositing)
    try:
        p.main_layout()
        services.transcripts[:] = ["a dictation"]
        p.ok("set_api_key", {"apiKey": e2e.API_KEY})
        p.update_settings(engine="cloud", autoInject=False)
        p.ok("set_binding", {"binding": e2e.TEST_BINDING, "mode": "ptt"})
        p.reload()
        p.wait_text("Quick capture")
        pid = p.session.program_pid
        time.sleep(3)
        label = "compositing " + ("on" if compositing else "off")
        report(f"program idle, {label}", measure(pid, IDLE_S))
        before = len(p.history())
        e2e.xdotool("keydown", CHORD)
        try:
            time.sleep(0.5)
            e2e.play_into_microphone(wav)
            recording = report(f"program recording, {label}", measure(pid, RECORDING_S))
            report("  main window covered", measure_covered(pid))
            main_windows = main_window_ids()
            for window in main_windows:
                e2e.xdotool("windowminimize", "--sync", window)
            time.sleep(0.5)
            report("  main window minimized", measure(pid, MINIMIZED_S))
            for window in main_windows:
                e2e.xdotool("windowactivate", "--sync", window)
            time.sleep(0.5)
        finally:
            e2e.xdotool("keyup", CHORD)
        time.sleep(0.5)
        transcribing = report(f"program transcribing, {label}", measure(pid, TRANSCRIBING_S))
        deadline = time.time() + services.transcribe_delay_s + 30
        while len(p.history()) == before and time.time() < deadline:
            time.sleep(0.2)
        if len(p.history()) == before:
            print("  (the dictation was not stored: the figures above may not be of a dictation)")
        return recording, transcribing
    finally:
        p.close()
        shutil.rmtree(data, ignore_errors=True)


def floor_idle(floor):
    session = Session(floor)
    try:
        time.sleep(3)
        return report("floor idle", measure(session.program_pid, IDLE_S))
    finally:
        session.close()


def main():
    e2e.BINARY = pathlib.Path(sys.argv[1]).resolve()
    floor = pathlib.Path(sys.argv[2]).resolve()
    which = sys.argv[3] if len(sys.argv) > 3 else "off"
    modes = {"off": [False], "on": [True], "both": [False, True]}[which]
    root = pathlib.Path(tempfile.mkdtemp(prefix="cpu-bench-", dir=os.environ.get("TALVORA_TEST_ENV_ROOT")))
    services = Services()
    services.valid_keys[e2e.API_KEY] = "dev@talvora.test"
    # Held back past the window measured, so the whole window is spent transcribing.
    services.transcribe_delay_s = TRANSCRIBING_S + 5
    try:
        wav = e2e.speech_wav(root, "use effect in the hook")
        print(f"{os.cpu_count()} cores; shares of one core; CPU of every process of the program")
        floor_idle(floor)
        for compositing in modes:
            recording, transcribing = program_run(e2e.BINARY, compositing, services, root, wav)
            floor_idle(floor)
            print(f"target: at most 0.030 core recording ({recording:.3f}) and transcribing "
                  f"({transcribing:.3f})")
    finally:
        services.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
