#!/usr/bin/env python3
"""Every Python test suite ends through tests/e2e/suite.py, whose skip lines CTest reads: a suite
that called unittest.main() itself would report its skips as a pass."""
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


def defines_test_case(tree):
    return any(isinstance(node, ast.ClassDef) and any(
        isinstance(base, ast.Attribute) and base.attr == "TestCase" for base in node.bases)
        for node in ast.walk(tree))


def problems(source):
    tree = ast.parse(source)
    if not defines_test_case(tree):
        return []
    found = []
    if calls(tree, "unittest", "main"):
        found.append("calls unittest.main()")
    if not calls(tree, "suite", "main"):
        found.append("does not finish through suite.main()")
    return found


class SuitesFinishThroughTheHelper(unittest.TestCase):
    def test_every_suite_in_the_tree(self):
        files = sorted((ROOT / "tests").rglob("*_test.py"))
        self.assertTrue(files)
        for path in files:
            with self.subTest(suite=str(path.relative_to(ROOT))):
                self.assertEqual(problems(path.read_text()), [])

    def test_the_check_itself(self):
        case = "import unittest\nclass C(unittest.TestCase):\n    pass\n"
        table = [  # (how the file ends, problems found)
            ("suite.main()\n", []),
            ("unittest.main(verbosity=2)\n", ["calls unittest.main()",
                                               "does not finish through suite.main()"]),
            ("", ["does not finish through suite.main()"]),
        ]
        for ending, expected in table:
            with self.subTest(ending=ending):
                self.assertEqual(problems(case + ending), expected)
        self.assertEqual(problems("print('a script, not a suite')\n"), [])


if __name__ == "__main__":
    suite.main()
