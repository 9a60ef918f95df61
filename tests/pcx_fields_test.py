#!/usr/bin/env python3
"""The PCX header's fields in every language against the library's list.

The library lists the fields once (RAST_PCX_FIELDS in rast/rast.hpp), and
reads them, copies them into the C struct and writes the page's JSON from
that list. What other languages declare for themselves is held against it
here, name for name and in order:

  include/rast/rast.h          the members of rast_pcx_header
  python/_rasttools.c          the keys of the dict that read_header_*() give
  python/rasttools/__init__.py the fields of the dataclass Header
  python/rasttools/__init__.pyi the same in the type stub
  web/bindings.cpp             the keys of rt_header()'s JSON (run natively
                               by the dump program)
  web/npm/index.d.ts           the members of the interface PcxHeader, the
                               JSON's keys as the package's api.cjs gives
                               them (snake_case to camelCase)

Usage: pcx_fields_test.py DUMP SOURCE_DIR, DUMP being tests/pcx_fields_dump.
"""

import ast
import json
import re
import subprocess
import sys
from pathlib import Path


def c_struct_members(text, struct):
    """Member names of `typedef struct NAME {...} NAME;`, in order."""
    found = re.search(r"typedef struct %s \{(.*?)\} %s;" % (struct, struct), text, re.S)
    if not found:
        raise ValueError(f"no struct {struct}")
    body = re.sub(r"/\*.*?\*/", "", found.group(1), flags=re.S)
    names = []
    for declaration in filter(None, (d.strip() for d in body.split(";"))):
        # "uint16_t xmin, ymin", "rast_rgb palette[16]": the type, then the
        # declarators.
        first, *others = declaration.split(",")
        for declarator in [first.split()[-1], *others]:
            names.append(re.match(r"\s*\**\s*([A-Za-z_]\w*)", declarator).group(1))
    return names


def c_dict_keys(text, function):
    """The keys of the dict that the C function `function` returns, built
    by its last Py_BuildValue: the call's string literals that are names
    (the format string is not)."""
    start = text.index(f"static PyObject* {function}(")
    body = text[start:text.index("\n}\n", start)]
    call = body[body.rindex("Py_BuildValue("):]
    return re.findall(r'"([a-z_]+)"', call[:call.index(");")])


def dataclass_fields(text, name):
    """The annotated fields of the class `name`, in order."""
    for node in ast.walk(ast.parse(text)):
        if isinstance(node, ast.ClassDef) and node.name == name:
            return [s.target.id for s in node.body if isinstance(s, ast.AnnAssign)]
    raise ValueError(f"no class {name}")


def ts_interface_members(text, name):
    """Member names of `export interface NAME {...}`, in order."""
    found = re.search(r"export interface %s \{(.*?)\n\}" % name, text, re.S)
    if not found:
        raise ValueError(f"no interface {name}")
    body = re.sub(r"/\*.*?\*/|//[^\n]*", "", found.group(1), flags=re.S)
    return re.findall(r"^\s*(\w+)\??\s*:", body, re.M)


def camel(name):
    """A key as web/npm/api.cjs gives it to JavaScript."""
    return re.sub(r"_([a-z])", lambda m: m.group(1).upper(), name)


def difference(want, got):
    missing = [n for n in want if n not in got]
    extra = [n for n in got if n not in want]
    parts = []
    if missing:
        parts.append("missing " + ", ".join(missing))
    if extra:
        parts.append("not in the library's list: " + ", ".join(extra))
    if not parts:
        parts.append("in another order: " + ", ".join(got))
    return "; ".join(parts)


def main():
    dump, root = sys.argv[1], Path(sys.argv[2])
    listed = json.loads(subprocess.run([dump], check=True, capture_output=True, text=True).stdout)
    names = listed["fields"] + listed["derived"]
    # C gives the bands as a fixed array and the number of them in use.
    c_names = [n for name in names for n in (["band_count", name] if name == "bands" else [name])]

    def read(path):
        return (root / path).read_text()

    copies = [
        ("include/rast/rast.h: rast_pcx_header", c_names,
         lambda: c_struct_members(read("include/rast/rast.h"), "rast_pcx_header")),
        ("python/_rasttools.c: header_dict()", names,
         lambda: c_dict_keys(read("python/_rasttools.c"), "header_dict")),
        ("python/rasttools/__init__.py: Header", names,
         lambda: dataclass_fields(read("python/rasttools/__init__.py"), "Header")),
        ("python/rasttools/__init__.pyi: Header", names,
         lambda: dataclass_fields(read("python/rasttools/__init__.pyi"), "Header")),
        ("web/bindings.cpp: rt_header()'s JSON", names, lambda: list(listed["page"])),
        ("web/npm/index.d.ts: PcxHeader", [camel(n) for n in names],
         lambda: ts_interface_members(read("web/npm/index.d.ts"), "PcxHeader")),
    ]
    print(f"the library's list: {', '.join(names)}")
    failed = 0
    for what, want, take in copies:
        try:
            got = take()
        except (ValueError, AttributeError, SyntaxError) as e:
            got, problem = None, f"cannot be read: {e}"
        if got is not None and got == want:
            print(f"ok: {what}")
            continue
        failed += 1
        print(f"FAILED: {what}: {problem if got is None else difference(want, got)}")
    print(f"pcx fields: {len(copies) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
