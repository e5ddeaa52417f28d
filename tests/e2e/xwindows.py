"""Reading the program's windows as the X server sees them (xwininfo, xprop, xdotool)."""
import re
import subprocess
import time


def window_info(window_id):
    return subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout


def x_windows(title):
    """X windows whose name is exactly `title` (xdotool's own match ignores case)."""
    out = subprocess.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"],
                         capture_output=True, text=True).stdout
    return [w for w in out.split() if f'"{title}"' in window_info(w).splitlines()[1]]


def map_state(window_id):
    match = re.search(r"Map State: (\w+)", window_info(window_id))
    return match.group(1) if match else None


def geometry(window_id):
    """(x, y, width, height) of the window on the screen."""
    info = window_info(window_id)

    def field(name):
        return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))

    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def xprop(window_id, *names):
    return subprocess.run(["xprop", "-id", window_id, *names], capture_output=True,
                          text=True).stdout


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                          text=True).stdout.strip()


def wait_until(predicate, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()
