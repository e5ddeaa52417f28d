#!/usr/bin/env python3
"""Exits 0 when a Node.js version (as `node --version` prints it) is one that ui/package.json's
`engines.node` accepts, 1 when it is not, 2 when it cannot tell; prints the range with --range.

The range is kept in one place, ui/package.json, in the forms npm writes there: alternatives
joined by "||", each "^X.Y.Z" or ">=X.Y.Z".
    node_accepted.py v20.19.0      node_accepted.py --range
"""
import json
import pathlib
import re
import sys

PACKAGE = pathlib.Path(__file__).resolve().parent.parent / "ui" / "package.json"


def parse(version):
    match = re.fullmatch(r"v?(\d+)\.(\d+)\.(\d+)", version.strip())
    if not match:
        raise ValueError(f"not a Node.js version: {version!r}")
    return tuple(int(part) for part in match.groups())


def accepts(alternative, version):
    alternative = alternative.strip()
    if alternative.startswith(">="):
        return version >= parse(alternative[2:])
    if alternative.startswith("^"):
        low = parse(alternative[1:])
        return version >= low and version[0] == low[0]
    raise ValueError(f"unsupported range in ui/package.json: {alternative!r}")


def engines_range():
    return json.loads(PACKAGE.read_text())["engines"]["node"]


def main(argv):
    if argv[1:] == ["--range"]:
        print(engines_range())
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        version = parse(argv[1])
        return 0 if any(accepts(a, version) for a in engines_range().split("||")) else 1
    except ValueError as error:
        print(error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
