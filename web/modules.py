#!/usr/bin/env python3
"""The page's ES modules as one script, and the results reader as CommonJS.

  modules.py commonjs SOURCE OUT   SOURCE (an ES module that imports nothing)
                                   as a CommonJS file, for the npm package

A module here imports and exports by name only: `import { a, b } from
'./x.js';` on lines of their own, `export` in front of a top-level
function, class or const at the start of a line, no renaming, no default. joined() puts
modules into one script, each in a function of its own that returns what
it exports, in an order where each comes after those it imports; it
refuses what would run otherwise than as modules: a module imported before
it comes, a name imported that the module does not export, or a name
exported by two modules.
"""

import re
import sys
from pathlib import Path

IMPORT = re.compile(r"^import \{([^}]*)\} from '\./([\w.-]+)';\n", re.M)
# A function, class or const: a binding that does not change, so that a
# copy of it is as good as the module's own.
EXPORT = re.compile(r"^export (?=(?:async )?function |const |class )", re.M)
DECLARED = re.compile(r"^export (?:async )?(?:function |const |class )([\w$]+)", re.M)


class Module:
    def __init__(self, path):
        self.name = path.name
        text = path.read_text()
        if re.search(r"^\s*(import|export)\b", EXPORT.sub("", IMPORT.sub("", text)), re.M):
            sys.exit(f"{self.name}: an import or export that modules.py does not take")
        self.imports = [(m.group(2), [n.strip() for n in m.group(1).split(",") if n.strip()])
                        for m in IMPORT.finditer(text)]
        self.exports = {m.group(1) for m in DECLARED.finditer(text)}
        self.body = EXPORT.sub("", IMPORT.sub("", text))


def joined(paths):
    """The modules at `paths`, in that order, as the text of one script."""
    modules = [Module(p) for p in paths]
    seen = {}
    owner = {}
    out = []
    for m in modules:
        for source, names in m.imports:
            if source not in seen:
                sys.exit(f"{m.name} imports {source}, which does not come before it")
            missing = [n for n in names if n not in seen[source].exports]
            if missing:
                sys.exit(f"{m.name} imports {', '.join(missing)} from {source}, which does not export it")
        for name in sorted(m.exports):
            if name in owner:
                sys.exit(f"{name} is exported by both {owner[name]} and {m.name}")
            owner[name] = m.name
        seen[m.name] = m
        exports = ", ".join(sorted(m.exports))
        if exports:
            out.append(f"// ---- {m.name}\nconst {{ {exports} }} = (() => {{\n{m.body}return {{ {exports} }};\n}})();\n")
        else:
            out.append(f"// ---- {m.name}\n(() => {{\n{m.body}}})();\n")
    return "".join(out)


def commonjs(path):
    m = Module(path)
    if m.imports:
        sys.exit(f"{m.name} imports, and cannot be made CommonJS here")
    exports = ", ".join(sorted(m.exports))
    return f"'use strict';\n{m.body}\nmodule.exports = {{ {exports} }};\n"


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] != "commonjs":
        sys.exit(__doc__)
    Path(sys.argv[3]).write_text(commonjs(Path(sys.argv[2])))
