#!/usr/bin/env python3
"""Fails when a ctest run skipped a test that the allow-list does not name with a reason.

CTest counts a skipped test as no failure, so a broken test environment would leave every suite
skipped and the run green. Run by ctest itself after its tests (CTestCustom.cmake), while the
run's log is still LastTest.log.tmp (LastTest.log then holds the run before):
    check_skips.py BUILD/Testing/Temporary tests/allowed_skips.txt
Allow-list lines are "TEST NAME: why it may skip"; "#" starts a comment.
"""
import pathlib
import re
import sys

SKIP_MARK = "Skip regular expression found in output"
# Where a test says why it skipped: GoogleTest's "file:line: Skipped" is followed by the message;
# an end-to-end suite prints "[  SKIPPED ] case: reason".
GTEST_SKIPPED = re.compile(r":\d+: Skipped$")
CASE_SKIPPED = re.compile(r"^\[  SKIPPED \] (.+: .+)$")


def skipped_tests(log_text):
    """{test name: [reasons]} for every test of the log that CTest took as skipped."""
    skipped = {}
    blocks = re.split(r"^\d+/\d+ Testing: ", log_text, flags=re.M)[1:]
    for block in blocks:
        name, _, body = block.partition("\n")
        if SKIP_MARK not in body:
            continue
        lines = body.splitlines()
        reasons = []
        for i, line in enumerate(lines):
            if GTEST_SKIPPED.search(line) and i + 1 < len(lines):
                reasons.append(lines[i + 1].strip())
            elif match := CASE_SKIPPED.match(line):
                reasons.append(match.group(1))
        skipped[name.strip()] = reasons or ["(no reason given)"]
    return skipped


def allowed_skips(list_text):
    """{test name: reason} from the allow-list; a line without a reason is an error."""
    allowed, errors = {}, []
    for number, raw in enumerate(list_text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        name, _, reason = line.partition(": ")
        if not reason.strip():
            errors.append(f"line {number} names no reason: {raw.strip()!r}")
        else:
            allowed[name.strip()] = reason.strip()
    return allowed, errors


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    log_path, list_path = pathlib.Path(argv[1]) / "LastTest.log.tmp", argv[2]
    if not log_path.is_file():
        print(f"ctest's log of this run is not at {log_path}: cannot tell which tests skipped")
        return 1
    skipped = skipped_tests(log_path.read_text(encoding="utf-8", errors="replace"))
    with open(list_path, encoding="utf-8") as listing:
        allowed, errors = allowed_skips(listing.read())
    for error in errors:
        print(f"{list_path}: {error}")
    unlisted = {name: reasons for name, reasons in skipped.items() if name not in allowed}
    for name, reasons in sorted(unlisted.items()):
        print(f"skipped and not allowed in {list_path}: {name}: {'; '.join(reasons)}")
    for name in sorted(set(skipped) - set(unlisted)):
        print(f"skipped as allowed: {name}: {allowed[name]}")
    if unlisted or errors:
        print(f"{len(unlisted)} skipped test(s) not allowed: a test that did not run did not pass")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
