#!/usr/bin/env python3
"""Builds the page twice from web/ and the compiled module:

  assemble.py WEB_DIR MODULE_DIR OUT_DIR

OUT_DIR/index.html with style.css, picture.js, the page's ES modules (app.js
and those it imports, MODULES below), rasttools-core.js and
rasttools-core.wasm beside it, to be served as files; and
OUT_DIR/rasttools.html, the same page as one file: the style and the
scripts inline, the modules joined into one module script (modules.py; a
page opened from disk cannot load a module from a file), the WebAssembly
module as base64 text in a data block that codec.js decodes. Each page
carries its own Content-Security-Policy: the served one allows its own
files only, the one-file page exactly its inline style and scripts (by
hash), nothing else; neither allows a request to anywhere else.
"""

import base64
import hashlib
import shutil
import sys
from pathlib import Path

from modules import joined

# The page's modules, each after those it imports; app.js, the page itself,
# last.
MODULES = ["results.js", "dom.js", "codec.js", "paint.js", "viewer.js", "report.js", "convert.js",
           "picture-route.js", "files.js", "app.js"]

COMMON = ("default-src 'none'; base-uri 'none'; form-action 'none'; object-src 'none'; "
          "img-src data:")


def sha256(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def inline_script(code, kind=""):
    if "</script" in code.lower():
        sys.exit("a script holds </script and cannot be inlined")
    return f"<script{kind}>" + code + "</script>"


def main():
    web, module, out = (Path(a) for a in sys.argv[1:4])
    template = (web / "index.html").read_text()
    style = (web / "style.css").read_text()
    app = joined([web / name for name in MODULES])
    picture = (web / "picture.js").read_text()
    glue = (module / "rasttools-core.js").read_text()
    wasm = (module / "rasttools-core.wasm").read_bytes()
    out.mkdir(parents=True, exist_ok=True)

    # Served as files: everything from the page's own origin. The module is
    # fetched by codec.js (connect-src) and compiled ('wasm-unsafe-eval').
    served = template.replace(
        "@CSP@", COMMON + "; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
        "connect-src 'self'").replace(
        "@STYLE@", '<link rel="stylesheet" href="style.css">').replace(
        "@SCRIPTS@", '<script src="rasttools-core.js"></script>\n<script src="picture.js"></script>\n'
        '<script type="module" src="app.js"></script>')
    (out / "index.html").write_text(served)
    (out / "style.css").write_text(style)
    for name in MODULES:
        shutil.copyfile(web / name, out / name)
    (out / "picture.js").write_text(picture)
    shutil.copyfile(module / "rasttools-core.js", out / "rasttools-core.js")
    shutil.copyfile(module / "rasttools-core.wasm", out / "rasttools-core.wasm")

    # One file: no request at all (connect-src stays 'none').
    data = base64.b64encode(wasm).decode()
    one = template.replace(
        "@CSP@", COMMON + f"; script-src {sha256(glue)} {sha256(picture)} {sha256(app)} 'wasm-unsafe-eval'; "
        f"style-src {sha256(style)}").replace(
        "@STYLE@", "<style>" + style + "</style>").replace(
        "@SCRIPTS@", '<script type="application/octet-stream" id="rast-wasm">\n' + data +
        "\n</script>\n" + inline_script(glue) + "\n" + inline_script(picture) + "\n" +
        inline_script(app, ' type="module"'))
    (out / "rasttools.html").write_text(one)


if __name__ == "__main__":
    main()
