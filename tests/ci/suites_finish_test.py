#!/usr/bin/env python3
"""Every Python test file under tests/ ends through tests/e2e/suite.py, whose skip lines CTest
reads: a suite that called unittest.main() itself would report its skips as a pass. A test file is
one named *_test.py, whatever its classes derive from (a shared base class of the suite's own
hides unittest.TestCase from a reader of the file)."""
import ast
import pathlib
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/e2e"))
import suite  # noqa: E402


def calls(tree, owner, name):
    return [node for node in ast.walk(tree)
            if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
            and node.func.attr == name and isinstance(node.func.value, ast.Name)
            and node.func.value.id == owner]


def imports_unittest_main(tree):
    return any(isinstance(node, ast.ImportFrom) and node.module == "unittest"
               and any(alias.name == "main" for alias in node.names) for node in ast.walk(tree))


def problems(source):
    tree = ast.parse(source)
    found = []
    if calls(tree, "unittest", "main") or imports_unittest_main(tree):
        found.append("calls unittest.main()")
    if not calls(tree, "suite", "main"):
        found.append("does not finish through suite.main()")
    return found


def test_files():
    return sorted((ROOT / "tests").rglob("*_test.py"))


class SuitesFinishThroughTheHelper(unittest.TestCase):
    def test_every_suite_in_the_tree(self):
        files = test_files()
        # The two whose cases derive from a base class of their own are among them.
        names = {path.name for path in files}
        self.assertLessEqual({"typing_e2e_test.py", "quit_while_transcribing_e2e_test.py"}, names)
        for path in files:
            with self.subTest(suite=str(path.relative_to(ROOT))):
                self.assertEqual(problems(path.read_text()), [])

    def test_the_check_itself(self):
        bases = [  # how the cases are declared
            "import unittest\nclass C(unittest.TestCase):\n    pass\n",
            "from dictation import CloudDictationTest\nclass C(CloudDictationTest):\n    pass\n",
            "import dictation\n",
        ]
        endings = [  # (how the file ends, problems found)
            ("suite.main()\n", []),
            ("unittest.main(verbosity=2)\n", ["calls unittest.main()",
                                               "does not finish through suite.main()"]),
            ("from unittest import main\nmain()\n", ["calls unittest.main()",
                                                      "does not finish through suite.main()"]),
            ("", ["does not finish through suite.main()"]),
        ]
        for base in bases:
            for ending, expected in endings:
                with self.subTest(base=base, ending=ending):
                    self.assertEqual(problems(base + ending), expected)

if __name__ == "__main__":
    suite.main()
