#!/usr/bin/env python3
"""The program's OpenMP runtime starts with the passive wait policy (no spinning) unless the user
chose a policy or a spin count, whether it was executed directly or through the dynamic loader.
The runtime itself tells what it read (OMP_DISPLAY_ENV, printed once per start of the program);
without a display the program stops right after start-up."""
import os
import re
import subprocess
import sys

binary = sys.argv[1]
base = {k: v for k, v in os.environ.items()
        if k not in ("DISPLAY", "WAYLAND_DISPLAY", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT")}
base["OMP_DISPLAY_ENV"] = "verbose"


def loader_of(path):
    """The dynamic loader the executable names (its program interpreter)."""
    headers = subprocess.run(["readelf", "-l", path], capture_output=True, text=True, check=True)
    return re.search(r"Requesting program interpreter: (\S+)\]", headers.stdout).group(1)


direct = [binary]
through_loader = [loader_of(binary), binary]
cases = [  # (how it is started, what the user set, the spin count the runtime must use)
    (direct, {}, "0"),
    (direct, {"OMP_WAIT_POLICY": "active"}, "30000000000"),
    (direct, {"GOMP_SPINCOUNT": "5000"}, "5000"),
    (through_loader, {}, "0"),
    (through_loader, {"OMP_WAIT_POLICY": "active"}, "30000000000"),
]
failures = []
for command, user, spin_count in cases:
    how = "through the loader" if command is through_loader else "directly"
    result = subprocess.run(command, env={**base, **user}, capture_output=True, text=True,
                            timeout=60)
    # One start of the program, so one runtime that says what it read.
    found = re.findall(r"GOMP_SPINCOUNT = '(\d+)'", result.stderr)
    if found != [spin_count]:
        failures.append(f"{how} with {user or 'nothing'} set: spin counts shown {found}, "
                        f"expected [{spin_count!r}]")
    if "no display found" not in result.stderr:
        failures.append(f"{how} with {user or 'nothing'} set: the program did not get to its "
                        f"start-up ({result.stderr.strip().splitlines()[-1:]})")
for failure in failures:
    print(failure)
print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
