#!/usr/bin/env python3
"""Without a display the program says so, tells how to run it, and exits non-zero."""
import os
import subprocess
import sys

binary = sys.argv[1]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
result = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
failures = []
if result.returncode == 0 or result.returncode < 0:
    failures.append(f"exit status {result.returncode}, expected a non-zero exit without a signal")
for text in ("no display found", "xvfb-run -a ./build/talvora", "scripts/with-test-env.sh"):
    if text not in result.stderr:
        failures.append(f"standard error lacks {text!r}: {result.stderr!r}")
if not failures:
    print("the program refuses to start without a display, as it should")
for failure in failures:
    print(failure)

sys.exit(1 if failures else 0)
