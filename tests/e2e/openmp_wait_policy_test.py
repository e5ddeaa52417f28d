#!/usr/bin/env python3
"""The program's OpenMP runtime starts with the passive wait policy (no spinning) unless the user
chose a policy or a spin count. The runtime itself tells what it read (OMP_DISPLAY_ENV, printed
once per start of the program); without a display the program stops right after start-up."""
import os
import re
import subprocess
import sys

binary = sys.argv[1]
base = {k: v for k, v in os.environ.items()
        if k not in ("DISPLAY", "WAYLAND_DISPLAY", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT")}
base["OMP_DISPLAY_ENV"] = "verbose"

cases = [  # (what the user set, the spin count the runtime must use)
    ({}, "0"),
    ({"OMP_WAIT_POLICY": "active"}, "30000000000"),
    ({"GOMP_SPINCOUNT": "5000"}, "5000"),
]
failures = []
for user, spin_count in cases:
    result = subprocess.run([binary], env={**base, **user}, capture_output=True, text=True,
                            timeout=60)
    # The last start's runtime is the one the program runs with.
    found = re.findall(r"GOMP_SPINCOUNT = '(\d+)'", result.stderr)
    if not found or found[-1] != spin_count:
        failures.append(f"with {user or 'nothing'} set: spin count "
                        f"{found[-1] if found else 'not shown'}, expected {spin_count}")
    if "no display found" not in result.stderr:
        failures.append(f"with {user or 'nothing'} set: the program did not get to its start-up")
for failure in failures:
    print(failure)
print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
