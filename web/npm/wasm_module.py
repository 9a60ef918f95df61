"""Writes the module as an ES module of one base64 string, the package's
browser entry's inlined copy:  wasm_module.py IN.wasm OUT.mjs"""
import base64
import sys

data = base64.b64encode(open(sys.argv[1], "rb").read()).decode()
with open(sys.argv[2], "w", encoding="ascii") as out:
    out.write("// rasttools-core.wasm as base64, written when the package is built.\n")
    out.write(f'export default "{data}";\n')
