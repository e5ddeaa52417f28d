#!/usr/bin/env python3
"""Which Node.js versions the set-up takes for the page tools, against ui/package.json's range."""
import pathlib
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/e2e"))
import suite  # noqa: E402

SCRIPT = ROOT / "scripts/node_accepted.py"


class NodeAccepted(unittest.TestCase):
    def test_versions_against_the_page_tools_range(self):
        cases = [  # (what `node --version` prints, accepted)
            ("v18.20.4", False),  # Debian 12's own
            ("v20.18.3", False),
            ("v20.19.0", True),
            ("v20.20.2", True),
            ("v21.7.3", False),
            ("v22.11.0", False),
            ("v22.12.0", True),
            ("v23.11.1", False),
            ("v24.0.0", True),
            ("v26.1.0", True),
            ("v20.100.0", True),  # numbers, not text, are compared
        ]
        for version, accepted in cases:
            with self.subTest(version=version):
                status = subprocess.run([sys.executable, SCRIPT, version]).returncode
                self.assertEqual(status, 0 if accepted else 1)

    def test_what_is_not_a_version_is_an_error(self):
        run = subprocess.run([sys.executable, SCRIPT, "none"], capture_output=True, text=True)
        self.assertNotIn(run.returncode, (0, 1))
        self.assertIn("not a Node.js version", run.stderr)


if __name__ == "__main__":
    suite.main()
