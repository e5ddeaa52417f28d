#!/usr/bin/env python3
"""The program's OpenMP runtime starts with the passive wait policy (no spinning) unless the user
chose a policy or a spin count, whether it was executed directly or through the dynamic loader.
The runtime itself tells what it read (OMP_DISPLAY_ENV, printed once per start of the program);
without a display the program stops right after start-up.
    openmp_wait_policy_test.py path/to/talvora
"""
import os
import re
import subprocess
import sys
import unittest

import suite

BINARY = None


def loader_of(path):
    """The dynamic loader the executable names (its program interpreter)."""
    headers = subprocess.run(["readelf", "-l", path], capture_output=True, text=True, check=True)
    return re.search(r"Requesting program interpreter: (\S+)\]", headers.stdout).group(1)


class WaitPolicy(unittest.TestCase):
    def test_spin_count_the_runtime_reads(self):
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT")}
        base["OMP_DISPLAY_ENV"] = "verbose"
        direct = [BINARY]
        through_loader = [loader_of(BINARY), BINARY]
        cases = [  # (how it is started, what the user set, the spin count the runtime must use)
            (direct, {}, "0"),
            (direct, {"OMP_WAIT_POLICY": "active"}, "30000000000"),
            (direct, {"GOMP_SPINCOUNT": "5000"}, "5000"),
            (through_loader, {}, "0"),
            (through_loader, {"OMP_WAIT_POLICY": "active"}, "30000000000"),
        ]
        for command, user, spin_count in cases:
            how = "through the loader" if command is through_loader else "directly"
            with self.subTest(how=how, user=user):
                result = subprocess.run(command, env={**base, **user}, capture_output=True,
                                        text=True, timeout=60)
                # One start of the program, so one runtime that says what it read.
                self.assertEqual(re.findall(r"GOMP_SPINCOUNT = '(\d+)'", result.stderr),
                                 [spin_count])
                # It got as far as its start-up.
                self.assertIn("no display found", result.stderr)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    suite.main()
