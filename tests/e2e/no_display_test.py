#!/usr/bin/env python3
"""Without a display the program says so, tells how to run it, and exits non-zero.
    no_display_test.py path/to/talvora
"""
import os
import subprocess
import sys
import unittest

import suite

BINARY = None


class NoDisplay(unittest.TestCase):
    def test_refuses_to_start_and_says_how_to_run_it(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=60)
        self.assertGreater(result.returncode, 0, "a non-zero exit without a signal")
        for text in ("no display found", "xvfb-run -a ./build/talvora", "scripts/with-test-env.sh"):
            with self.subTest(text=text):
                self.assertIn(text, result.stderr)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    suite.main()
