"""Runs an end-to-end test file's cases the way CTest reads them: a suite that passed with a skipped
case prints "[  SKIPPED ] case: reason" for each one, the line CTest takes for a skip (as from
GoogleTest), so a skip never reads as a pass; CI then fails on a skip that tests/allowed_skips.txt
does not list. Any failure, or no case run at all, exits 1 without those lines: a skip must not
hide a failure.
"""
import sys
import unittest


def main():
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun == 0 and not result.skipped:
        print("no test ran", flush=True)
        sys.exit(1)
    for test, reason in result.skipped:
        print(f"[  SKIPPED ] {test}: {reason}", flush=True)
    sys.exit(0)
