#!/usr/bin/env python3
"""Which layer of the tree may use which: prints each breach and exits 1 when there is one.

- src/core includes nothing of ours but itself, src/platform nothing but itself and src/core, and
  the typer's internals (src/platform/typing) nothing but themselves, src/platform and src/core;
- the shell's contract (the headers directly in src/shell/) includes no toolkit header, and only
  the shell's own files include its GTK implementation (src/shell/gtk/);
- no folders of src/ and config/ include each other, directly or round a longer loop;
- no page modules (ui/src, tests aside) import each other in the same way; an import of types
  only is gone once compiled and does not count.

    check_layers.py [ROOT]
"""
import pathlib
import re
import sys

# A folder here includes only the folders listed with it.
MAY_INCLUDE = {
    "src/core": {"src/core"},
    "src/platform": {"src/core", "src/platform"},
    "src/platform/typing": {"src/core", "src/platform", "src/platform/typing"},
}
SHELL = "src/shell"
SHELL_BACKEND = "src/shell/gtk"
TOOLKIT_HEADER = re.compile(r"^(gtk|gdk|webkit2|libsoup|JavaScriptCore)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
IMPORT = re.compile(r"^\s*(?:import|export)\s+(type\s+)?[^'\";]*?from\s+['\"](\.[^'\"]+)['\"]", re.M)


def native_files(root):
    for top in ("src", "config"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix in (".h", ".cpp"):
                yield path


def includes(root, path):
    """(our header's path, or None for a library's, and the name as written) for each include.

    Looked up as the compiler does: a quoted name beside the including file first, then, quoted or
    in angle brackets, on the include path (src/ and the top of the tree), so that
    "../shell/gtk/x.h" and <hotkey/binding.h> are ours as much as "hotkey/binding.h" is."""
    for quote, name in INCLUDE.findall(path.read_text(encoding="utf-8")):
        bases = ([path.parent] if quote == '"' else []) + [root / "src", root]
        yield next(filter(None, (our_file(root, base / name) for base in bases)), None), name


def our_file(root, candidate):
    """The file at candidate with every ".." taken out, when it is a file of the tree."""
    resolved = candidate.resolve()
    if resolved.is_file() and resolved.is_relative_to(root):
        return resolved
    return None


def folder(root, path):
    return path.parent.relative_to(root).as_posix()


def native_breaches(root):
    breaches = []
    edges = {}
    for path in native_files(root):
        own = folder(root, path)
        shown = path.relative_to(root).as_posix()
        for header, name in includes(root, path):
            if own == SHELL and path.suffix == ".h" and TOOLKIT_HEADER.match(name):
                breaches.append(f"{shown}: the shell's contract includes the toolkit's <{name}>")
            if header is None:
                continue
            target = folder(root, header)
            if target == own:
                continue
            edges.setdefault(own, {}).setdefault(target, shown)
            allowed = MAY_INCLUDE.get(own)
            if allowed is not None and target not in allowed:
                breaches.append(f"{shown}: {own} includes {name}, from a folder above it")
            if target == SHELL_BACKEND:
                breaches.append(f"{shown}: includes {name}, which is not part of the shell's contract")
    return breaches + [f"folders include each other: {cycle}" for cycle in cycles(edges)]


def page_modules(root):
    for path in sorted((root / "ui/src").rglob("*")):
        if path.suffix in (".ts", ".tsx") and ".test." not in path.name and "test" not in path.parts:
            yield path


def resolve_module(base, spec):
    candidate = (base / spec).resolve()
    for option in (candidate.with_suffix(".ts"), candidate.with_suffix(".tsx"),
                   candidate / "index.ts", candidate / "index.tsx"):
        if option.is_file():
            return option
    return None


def page_breaches(root):
    if not (root / "ui/src").is_dir():
        return []
    edges = {}
    for path in page_modules(root):
        shown = path.relative_to(root).as_posix()
        for type_only, spec in IMPORT.findall(path.read_text(encoding="utf-8")):
            target = resolve_module(path.parent, spec)
            if target is None or type_only:
                continue
            edges.setdefault(shown, {})[target.relative_to(root).as_posix()] = shown
    return [f"modules import each other: {cycle}" for cycle in cycles(edges)]


def cycles(edges):
    """One readable cycle per group of nodes that reach each other (Tarjan's components)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, {})):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(describe_cycle(edges, sorted(group)))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def describe_cycle(edges, group):
    """The shortest loop from the group's first member back to itself, each step with the file
    that makes it where that is not the member itself."""
    start = group[0]
    came_from = {start: None}
    queue = [start]
    for node in queue:
        for nxt in sorted(edges.get(node, {})):
            if nxt == start:
                loop = [node]
                while came_from[loop[-1]] is not None:
                    loop.append(came_from[loop[-1]])
                loop.reverse()
                loop.append(start)
                steps = [start]
                for here, there in zip(loop, loop[1:]):
                    by = edges[here][there]
                    steps.append(there if by == here else f"{there} (by {by})")
                return " -> ".join(steps)
            if nxt in group and nxt not in came_from:
                came_from[nxt] = node
                queue.append(nxt)
    raise AssertionError("a group of nodes that reach each other has a loop")


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parents[2]).resolve()
    breaches = native_breaches(root) + page_breaches(root)
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
