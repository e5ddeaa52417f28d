#!/usr/bin/env python3
"""Compresses the built page files with the brotli tool and writes them as a C++ page-file table."""
import base64
import hashlib
import pathlib
import subprocess
import sys

SCRIPT_ORDER = ("main-", "overlay-", "styles-")


def compress(brotli_tool, path):
    return subprocess.run([brotli_tool, "-c", "-q", "11", str(path)], check=True,
                          stdout=subprocess.PIPE).stdout


def c_array(name, data):
    rows = []
    for start in range(0, len(data), 20):
        rows.append("  " + ", ".join(str(b) for b in data[start:start + 20]) + ",")
    body = "\n".join(rows) if rows else "  0,"
    return f"alignas(16) const std::uint8_t {name}[] = {{\n{body}\n}};\n"


def script_hashes(dist, files):
    scripts = [f for f in files if f.suffix == ".js"]
    ordered = []
    for prefix in SCRIPT_ORDER:
        ordered += sorted(f for f in scripts if f.name.startswith(prefix))
    digests = []
    for f in ordered:
        digest = base64.b64encode(hashlib.sha256(f.read_bytes()).digest()).decode()
        digests.append(f"'sha256-{digest}'")
    return digests


def main():
    dist, brotli_tool, output = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
    files = sorted(p for p in dist.rglob("*") if p.is_file())
    if not any(p.name == "index.html" for p in files):
        sys.exit(f"embed_pages: no index.html in {dist}")
    parts = ["// Generated from the page build; do not edit.\n#include <cstdint>\n\n"
             "#include \"config/app_context.h\"\n\nnamespace talvora {\nnamespace {\n"]
    entries = []
    for index, path in enumerate(files):
        name = f"kPage{index}"
        parts.append(c_array(name, compress(brotli_tool, path)))
        key = "/" + path.relative_to(dist).as_posix()
        entries.append(f'  {{"{key}", {{{name}, sizeof {name}}}}},')
    parts.append("}  // namespace\n\nPageFileTable embedded_page_files() {\n  return {\n")
    parts.append("\n".join(entries))
    parts.append("\n  };\n}\n\nstd::vector<std::string> embedded_script_hashes() {\n  return {\n")
    parts.append("\n".join(f'    "{h}",' for h in script_hashes(dist, files)))
    parts.append("\n  };\n}\n\n}  // namespace talvora\n")
    output.parent.mkdir(parents=True, exist_ok=True)
    tmp = output.with_suffix(".tmp")
    tmp.write_text("".join(parts))
    tmp.replace(output)


if __name__ == "__main__":
    main()
