#!/usr/bin/env python3
"""Runs the command blocks of README.md and docs/*.md as written there, and
checks that their relative links name files of the tree.

A fenced block is taken by the marker on the line before it:

  <!-- example: sh -->             run by bash (exit status 0 expected)
  <!-- example: sh non-debian-python3 -->
                                   run by bash with a python3 that is not
                                   Debian's first on PATH (pyenv's, say), where
                                   the machine has one
  <!-- example: python -->         run by python3 (Debian's, as CMake takes)
  <!-- example: c -->              saved as example.c in the current folder
  <!-- example: NAME build -->     run by bash, like sh
  <!-- example: output -->         (or "NAME output") the exact standard output
                                   of the block run just before it
  <!-- example: ci FILE -->        run by that CI script: every line of the
                                   block must stand in FILE as it is written
  <!-- example: skip: REASON -->   not run here, for the reason given (printed)

Every block of shell, batch, C, C++, CMake or Python must carry a marker;
one without fails. The blocks run in the order of the pages (README.md,
then docs/ by name) in one copy of the tree in a temporary folder, with HOME
a fresh folder in it; the variables a block exports and the folder it ends
in carry over to the next block, as in one terminal. Afterwards every file
the blocks left in the copy must be one that .gitignore covers, so that in
a clone `git status` shows none of them.

  tools/doc_test.py            links and blocks
  tools/doc_test.py --links    links and markers only (no builds; the ctest case)
  tools/doc_test.py --keep     leave the temporary folder for a look

Needs bash, cmake, a C++ and a C compiler, pkg-config, man, netpbm,
emscripten (emcmake) with node-acorn, npm and python3 with numpy and
Pillow. When one is missing it says which and exits 77 (skipped), or fails
when CI=true. The last line is "docs: N passed, M failed".
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MARKER = re.compile(r"^<!-- example: (.+?) -->$")
FENCE = re.compile(r"^(```+)\s*([\w+-]*)")
COMMAND_LANGUAGES = {"sh", "bash", "shell", "console", "bat", "cmd", "c", "cpp", "c++", "cmake", "python"}
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
TOOLS = ["bash", "cmake", "c++", "gcc", "pkg-config", "man", "pbmtext", "pnmpad", "pnminvert", "pcxtoppm",
         "emcmake", "npm"]
BLOCK_TIMEOUT = 1800


def python_interpreter():
    # The interpreter CMake builds the module for (CMakeLists.txt prefers it).
    return "/usr/bin/python3" if Path("/usr/bin/python3").exists() else shutil.which("python3")


def other_python3():
    """A python3 that is not Debian's, as a machine may have first on PATH
    (pyenv's, a python.org build): the first on PATH, else one of pyenv's.
    Debian's, and a virtual environment made from it, have /usr as their
    base prefix. None when the machine has no other."""
    dirs = os.environ.get("PATH", "").split(os.pathsep)
    pyenv = Path(os.environ.get("PYENV_ROOT") or Path.home() / ".pyenv")
    dirs += [str(d) for d in sorted(pyenv.glob("versions/*/bin"))]
    for d in dirs:
        candidate = Path(d) / "python3"
        if not d or not candidate.is_file() or not os.access(candidate, os.X_OK):
            continue
        asked = subprocess.run([str(candidate), "-c", "import sys, platform; print(sys.executable); "
                                "print(sys.base_prefix); print(platform.python_version())"],
                               capture_output=True, text=True)
        lines = asked.stdout.split("\n")
        if asked.returncode == 0 and len(lines) >= 3 and lines[1] != "/usr":
            return Path(lines[0]), lines[2]
    return None


def pages():
    return [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))


class Block:
    def __init__(self, page, line, marker, language, text):
        self.page, self.line, self.marker, self.language, self.text = page, line, marker, language, text

    def where(self):
        return f"{self.page.relative_to(ROOT)}:{self.line}"


def blocks(page):
    """Every fenced block of a page with the marker right before it, if any."""
    lines = page.read_text(encoding="utf-8").split("\n")
    found, marker, i = [], None, 0
    while i < len(lines):
        m = MARKER.match(lines[i])
        f = FENCE.match(lines[i])
        if m:
            marker = m.group(1).strip()
        elif f:
            fence, language, start = f.group(1), f.group(2).lower(), i + 1
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith(fence):
                body.append(lines[i])
                i += 1
            found.append(Block(page, start, marker, language, "\n".join(body) + "\n"))
            marker = None
        elif lines[i].strip():
            marker = None
        i += 1
    return found


def check_links(results):
    for page in pages():
        text = page.read_text(encoding="utf-8")
        # Links inside code are code, not links.
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        text = re.sub(r"`[^`\n]*`", "", text)
        for target in LINK.findall(text):
            if re.match(r"^[a-z]+:", target) or target.startswith("#"):
                continue
            path = (page.parent / target.split("#")[0]).resolve()
            name = f"link {page.relative_to(ROOT)} -> {target}"
            if path.exists() and ROOT in path.parents:
                results.ok(name)
            else:
                results.fail(name, "no such file in the tree")


def check_markers(results):
    for page in pages():
        for b in blocks(page):
            if b.language in COMMAND_LANGUAGES and b.marker is None:
                results.fail(f"marker {b.where()}", f"a ```{b.language} block without an example marker")
            elif b.marker is not None and not re.match(
                    r"^(sh|sh non-debian-python3|python|c|\S+ build|(\S+ )?output|ci \S+|skip: .+)$",
                    b.marker):
                results.fail(f"marker {b.where()}", f"unknown marker '{b.marker}'")


class Results:
    def __init__(self):
        self.passed = self.failed = 0

    def ok(self, name, quiet=True):
        self.passed += 1
        if not quiet:
            print(f"ok: {name}")

    def fail(self, name, why):
        self.failed += 1
        print(f"FAILED: {name}: {why}")


def copy_tree(dest):
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=ROOT,
                            check=True, capture_output=True).stdout.decode().split("\0")
    copied = set()
    for name in filter(None, listed):
        src = ROOT / name
        if src.is_file():
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(src, dest / name)
            copied.add(name)
    return copied


def check_left_files(results, tree, copied):
    """Every file or folder that the blocks made in the copy of the tree is
    one that .gitignore covers: in a clone, git status would show none."""
    subprocess.run(["git", "init", "-q"], cwd=tree, check=True)
    listed = subprocess.run(["git", "ls-files", "-o", "--exclude-standard", "--directory", "-z"],
                            cwd=tree, check=True, capture_output=True).stdout.decode().split("\0")
    made = [name for name in filter(None, listed)
            if name not in copied and not any(c.startswith(name) for c in copied if name.endswith("/"))]
    name = "files the blocks made in the tree, all covered by .gitignore"
    if made:
        results.fail(name, "git status would show: " + ", ".join(sorted(made)))
    else:
        results.ok(name, quiet=False)


def run_blocks(results, work):
    tree, home = work / "tree", work / "home"
    tree.mkdir()
    home.mkdir()
    copied = copy_tree(tree)
    state = work / "state.sh"
    env = {k: v for k, v in os.environ.items() if not k.startswith("BASH_FUNC_")}
    env["HOME"] = str(home)
    state.write_text(f"cd {shlex_quote(str(tree))}\n")
    python = python_interpreter()
    last = None  # (name, stdout) of the block run before
    for page in pages():
        for b in blocks(page):
            marker = b.marker
            if marker is None:
                continue
            if marker.startswith("skip: "):
                print(f"not run: {b.where()}: {marker[6:]}")
                continue
            if marker.startswith("ci "):
                script = (ROOT / marker[3:]).read_text(encoding="utf-8")
                missing = [line for line in b.text.strip().split("\n") if line.strip() not in script]
                if missing:
                    results.fail(f"{b.where()} in {marker[3:]}", f"not there as written: {missing[0]}")
                else:
                    results.ok(f"{b.where()}: run by {marker[3:]} as written", quiet=False)
                continue
            if marker == "output" or marker.endswith(" output"):
                if last is None:
                    results.fail(b.where(), "an output block with no block run before it")
                elif last[1] is None:
                    results.fail(b.where(), f"not compared: {last[0]} failed")
                elif last[1] != b.text:
                    results.fail(f"{b.where()}: output of {last[0]}", "differs:\n" + unified(b.text, last[1]))
                else:
                    results.ok(f"{b.where()}: the output of {last[0]} as shown", quiet=False)
                last = None
                continue
            if marker == "c":
                script = f"cat > example.c <<'DOC_TEST_EOF'\n{b.text}DOC_TEST_EOF\n"
            elif marker == "python":
                (work / "example.py").write_text(b.text, encoding="utf-8")
                script = f"{shlex_quote(python)} {shlex_quote(str(work / 'example.py'))}\n"
            elif marker == "sh non-debian-python3":
                found = other_python3()
                if found is None:
                    print(f"{b.where()}: no python3 but Debian's on this machine: run with it")
                    script = b.text
                else:
                    # That interpreter as python3, in front of PATH for this
                    # block alone.
                    first = work / "other-python3"
                    first.mkdir(exist_ok=True)
                    link = first / "python3"
                    if link.is_symlink():
                        link.unlink()
                    link.symlink_to(found[0])
                    print(f"{b.where()}: python3 first on PATH: {found[0]} (Python {found[1]}, "
                          "not Debian's)")
                    script = (f"doc_test_path=$PATH\nexport PATH={shlex_quote(str(first))}:$PATH\n"
                              f"test \"$(command -v python3)\" = {shlex_quote(str(link))}\n"
                              f"{b.text}export PATH=$doc_test_path\nunset doc_test_path\n")
            else:
                script = b.text
            wrapped = (f"set -e\nsource {shlex_quote(str(state))}\n{script}\n"
                       f"{{ export -p; echo \"cd $(printf %q \"$PWD\")\"; }} > {shlex_quote(str(state))}\n")
            print(f"== {b.where()} ({marker})", flush=True)
            print(script.rstrip("\n"), flush=True)
            try:
                run = subprocess.run(["bash", "-c", wrapped], env=env, capture_output=True,
                                     timeout=BLOCK_TIMEOUT, cwd=tree)
            except subprocess.TimeoutExpired:
                results.fail(b.where(), f"still running after {BLOCK_TIMEOUT} s")
                last = (b.where(), None)
                continue
            out = run.stdout.decode("utf-8", "replace")
            if run.returncode != 0:
                results.fail(b.where(), f"exit status {run.returncode}\n--- stdout\n{out[-3000:]}"
                             f"--- stderr\n{run.stderr.decode('utf-8', 'replace')[-3000:]}")
                last = (b.where(), None)
            else:
                results.ok(f"{b.where()}: exit status 0", quiet=False)
                last = (b.where(), out)
    check_left_files(results, tree, copied)


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


def unified(expected, got):
    import difflib
    return "".join(difflib.unified_diff(expected.splitlines(True), got.splitlines(True), "shown", "printed"))


def main():
    args = sys.argv[1:]
    results = Results()
    check_links(results)
    check_markers(results)
    print(f"links and markers: {results.passed} passed, {results.failed} failed")
    if "--links" not in args:
        missing = [t for t in TOOLS if shutil.which(t) is None]
        python = python_interpreter()
        if python is None or subprocess.run([python, "-c", "import numpy, PIL"],
                                            capture_output=True).returncode != 0:
            missing.append("python3 with numpy and Pillow")
        if missing:
            if os.environ.get("CI") == "true":
                results.fail("tools", "missing: " + ", ".join(missing))
            else:
                print("skipped, missing: " + ", ".join(missing))
                print(f"docs: {results.passed} passed, {results.failed} failed")
                return 1 if results.failed else 77
        else:
            work = Path(tempfile.mkdtemp(prefix="rast-doc-test-"))
            try:
                run_blocks(results, work)
            finally:
                if "--keep" in args:
                    print(f"kept: {work}")
                else:
                    shutil.rmtree(work, ignore_errors=True)
    print(f"docs: {results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
