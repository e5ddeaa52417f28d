#!/usr/bin/env python3
"""A skipped test fails the ctest run unless tests/allowed_skips.txt lists it with a reason.

Real ctest runs a small project of its own with the build folder's CTestCustom.cmake made from the
same template: a real GoogleTest skip (the keyring suite of the native tests, outside the test
environment), end-to-end style suites through tests/e2e/suite.py, and allow-lists of each kind.
    skip_check_test.py path/to/talvora_tests
"""
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/e2e"))
import suite  # noqa: E402
NATIVE_TESTS = None

SUITE = """\
import sys
import unittest
sys.path.insert(0, {e2e!r})
import suite

class Case(unittest.TestCase):
    def test_runs(self):
        pass

    def test_needs_a_tool(self):
        raise unittest.SkipTest("TOOL is not set")

    def test_fails(self):
        self.assertEqual({fails!r}, False)

suite.main()
"""


class SkipCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        project = pathlib.Path(cls.folder.name)
        for name, fails in (("suite_skips.py", False), ("suite_fails.py", True)):
            (project / name).write_text(SUITE.format(e2e=str(ROOT / "tests/e2e"), fails=fails))
        (project / "CMakeLists.txt").write_text(textwrap.dedent(f"""\
            cmake_minimum_required(VERSION 3.25)
            project(skips NONE)
            enable_testing()
            set(skip_line SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
            add_test(NAME keyring COMMAND env -u TALVORA_TEST_ENV_INNER -u DBUS_SESSION_BUS_ADDRESS {NATIVE_TESTS}
                     --gtest_filter=ApiKeyStore.StoresReplacesAndDeletesTheKey)
            add_test(NAME suite_skips COMMAND {sys.executable} suite_skips.py)
            add_test(NAME suite_fails COMMAND {sys.executable} suite_fails.py)
            add_test(NAME passes COMMAND true)
            set_tests_properties(keyring suite_skips suite_fails PROPERTIES ${{skip_line}}
                                 WORKING_DIRECTORY {project})
            """))
        cls.build = project / "build"
        subprocess.run(["cmake", "-S", str(project), "-B", str(cls.build)], check=True,
                       capture_output=True)
        cls.allow_list = project / "allowed_skips.txt"
        template = (ROOT / "cmake/CTestCustom.cmake.in").read_text()
        for name, value in (("Python3_EXECUTABLE", sys.executable),
                            ("CMAKE_SOURCE_DIR", str(ROOT)), ("CMAKE_BINARY_DIR", str(cls.build))):
            template = template.replace(f"@{name}@", value)
        template = template.replace(str(ROOT / "tests/allowed_skips.txt"), str(cls.allow_list))
        (cls.build / "CTestCustom.cmake").write_text(template)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def ctest(self, pattern, allowed):
        self.allow_list.write_text(allowed)
        run = subprocess.run(["ctest", "--test-dir", str(self.build), "-R", pattern],
                             capture_output=True, text=True, timeout=120)
        return run.returncode, run.stdout + run.stderr

    def test_verdicts(self):
        cases = [  # (tests run, allow-list, passes, texts the run must show)
            ("^passes$", "", True, []),
            ("^keyring$", "", False,
             ["skipped and not allowed", "keyring: needs the keyring: run inside"]),
            ("^suite_skips$", "", False,
             ["suite_skips: test_needs_a_tool (__main__.Case.test_needs_a_tool): TOOL is not set"]),
            ("^(keyring|suite_skips)$", "# comment\nkeyring: no keyring here\n", False,
             ["skipped as allowed: keyring: no keyring here", "not allowed", "suite_skips"]),
            ("^(keyring|suite_skips)$", "keyring: no keyring\nsuite_skips: no tool\n", True,
             ["skipped as allowed: suite_skips: no tool"]),
            ("^keyring$", "keyring\n", False, ["line 1 names no reason"]),
            # A failing case beside a skipped one is a failure, not a skip.
            ("^suite_fails$", "suite_fails: may skip\n", False, ["***Failed"]),
        ]
        for pattern, allowed, passes, texts in cases:
            with self.subTest(pattern=pattern, allowed=allowed):
                status, output = self.ctest(pattern, allowed)
                self.assertEqual(status == 0, passes, output)
                for text in texts:
                    self.assertIn(text, output)


if __name__ == "__main__":
    NATIVE_TESTS = pathlib.Path(sys.argv.pop(1)).resolve()
    suite.main()
