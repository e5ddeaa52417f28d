#!/usr/bin/env python3
"""The layering check: the tree as it stands passes, and each kind of breach in a small tree of
its own is found and named.
    check_layers_test.py
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/e2e"))
import suite  # noqa: E402

SCRIPT = ROOT / "tests/ci/check_layers.py"

# Every layer once, each including what it may.
LAYERED = {
    "src/core/result.h": "#pragma once\n#include <string>\n",
    "src/platform/grab.h": '#include <X11/Xlib.h>\n#include "core/result.h"\n',
    "src/platform/typing/keys.cpp": '#include "platform/grab.h"\n#include "core/result.h"\n',
    "src/shell/app.h": '#include <nlohmann/json.hpp>\n#include "core/result.h"\n',
    "src/shell/gtk/backend.h": '#include <gtk/gtk.h>\n#include "shell/app.h"\n',
    "src/shell/gtk/backend.cpp": '#include "platform/grab.h"\n#include "shell/gtk/backend.h"\n',
    "src/db/db.h": '#include "shell/app.h"\n#include "whisper.h"\n',
    "src/lib/run.cpp": '#include "db/db.h"\n#include "shell/app.h"\n',
    "ui/src/main/App.tsx": "import { KEY } from './key';\nimport type { View } from './View';\n",
    "ui/src/main/View.tsx": "import { App } from './App';\nimport { KEY } from './key';\n",
    "ui/src/main/key.ts": "export const KEY = 'k';\n",
    "ui/src/main/App.test.tsx": "import { App } from './App';\n",
}


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return run.returncode, run.stdout


class CheckLayers(unittest.TestCase):
    def test_the_tree_keeps_its_layers(self):
        run = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout), (0, ""))

    def test_a_layered_tree_passes(self):
        self.assertEqual(check(LAYERED), (0, ""))

    def test_each_breach_is_named(self):
        cases = [  # (files added to the layered tree, the line the check prints)
            ({"src/platform/hotkey.cpp": '#include "db/db.h"\n'},
             "src/platform/hotkey.cpp: src/platform includes db/db.h, from a folder above it"),
            ({"src/core/chord.h": '#include "hotkey/binding.h"\n', "src/hotkey/binding.h": ""},
             "src/core/chord.h: src/core includes hotkey/binding.h, from a folder above it"),
            ({"src/platform/typing/traits.cpp": '#include "shell/app.h"\n'},
             "src/platform/typing/traits.cpp: src/platform/typing includes shell/app.h, from a"
             " folder above it"),
            ({"src/db/history.cpp": '#include "shell/gtk/backend.h"\n'},
             "src/db/history.cpp: includes shell/gtk/backend.h, which is not part of the shell's"
             " contract"),
            # In angle brackets, src/ being on the include path, and as a path from the file.
            ({"src/core/chord.h": "#include <hotkey/binding.h>\n", "src/hotkey/binding.h": ""},
             "src/core/chord.h: src/core includes hotkey/binding.h, from a folder above it"),
            ({"src/db/history.cpp": '#include "../shell/gtk/backend.h"\n'},
             "src/db/history.cpp: includes ../shell/gtk/backend.h, which is not part of the"
             " shell's contract"),
            ({"src/platform/keys.cpp": '#include "../db/db.h"\n'},
             "src/platform/keys.cpp: src/platform includes ../db/db.h, from a folder above it"),
            ({"src/shell/dialog.h": "#include <webkit2/webkit2.h>\n"},
             "src/shell/dialog.h: the shell's contract includes the toolkit's <webkit2/webkit2.h>"),
            ({"src/shell/app.h": '#include "db/db.h"\n'},
             "folders include each other: src/db -> src/shell (by src/db/db.h) -> src/db"
             " (by src/shell/app.h)"),
            ({"src/models/models.cpp": '#include "engine/engine.h"\n',
              "src/engine/engine.h": '#include "catalogue/catalogue.h"\n',
              "src/catalogue/catalogue.h": '#include "models/models.h"\n',
              "src/models/models.h": ""},
             "folders include each other: src/catalogue -> src/models (by"
             " src/catalogue/catalogue.h) -> src/engine (by src/models/models.cpp) -> src/catalogue"
             " (by src/engine/engine.h)"),
            ({"ui/src/main/key.ts": "import { App } from './App';\nexport const KEY = 'k';\n"},
             "modules import each other: ui/src/main/App.tsx -> ui/src/main/key.ts ->"
             " ui/src/main/App.tsx"),
        ]
        for added, line in cases:
            with self.subTest(line=line):
                self.assertEqual(check({**LAYERED, **added}), (1, line + "\n"))


if __name__ == "__main__":
    suite.main()
