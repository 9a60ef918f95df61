#!/usr/bin/python3
"""The package as a web project takes it: esbuild, Vite and webpack, each
from the npm registry at a fixed version, in a project folder of its own
made with `npm init -y` that installs the packed package, bundle the same
script (`import { pack, crop } from "rasttools"`, a bitmap packed and the
PCX file cropped back) at their default settings: a bundler is told its
entry and nothing else, and nothing is copied by hand. Each bundle's output
folder alone is served on 127.0.0.1 (and opened from file:// where its page
allows) in headless Chromium, and the bytes the page made are held against
rastpack's and rastcrop's on the same bitmap; every request the page made
must have been answered.

  bundlers_test.py PACKAGE_TGZ PROGRAMS_BUILD_DIR WORK_DIR

WORK_DIR is emptied and holds the projects and their logs afterwards. The
commands below are the ones docs/web.md shows (tools/doc_test.py checks
that its lines stand here as written). Ends with "bundlers: N passed,
M failed".
"""

import base64
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "web"))
import chromium  # noqa: E402  (tests/web/chromium.py)

# The entry each bundler is given. It reports on the page's body, which
# exists when it runs: a classic script at the end of the body, or a module
# script, which runs after the document is parsed.
SCRIPT = """\
import rasttools, { pack, crop } from "rasttools";

const bitmap = Uint8Array.from(atob("@BITMAP@"), (c) => c.charCodeAt(0));
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
try {
  const pcx = pack(bitmap);
  document.body.dataset.pcx = hex(pcx);
  document.body.dataset.bitmap = hex(crop(pcx));
  document.body.dataset.defaultExport = String(rasttools.pack === pack && rasttools.crop === crop);
} catch (e) {
  document.body.dataset.error = String((e && e.stack) || e);
}
document.body.dataset.done = "true";
"""

# The pages name an icon of their own, so that the browser asks the server
# for nothing but what the bundle holds.
# A page for a bundle that is one classic script, main.js, beside it.
CLASSIC_PAGE = """\
<!doctype html>
<title>rasttools</title>
<link rel="icon" href="data:,">
<body>
<script src="main.js"></script>
</body>
"""

# Vite's entry is the page, at the project's top.
VITE_PAGE = """\
<!doctype html>
<title>rasttools</title>
<link rel="icon" href="data:,">
<script type="module" src="./main.js"></script>
"""

# name: the shell lines run in the project folder (with $tgz the package),
# the files written there first, the page written into the output folder
# afterwards (for a bundler that makes none), whether that page works from
# file://, and the bundler's own server for development, if it has one
# (with $port a free port).
BUNDLERS = {
    "esbuild": {
        "files": {"main.js": SCRIPT},
        "commands": """\
npm init -y
npm install "$tgz"
npm install --save-dev esbuild@0.28.2
npx esbuild main.js --bundle --outfile=dist/main.js
""",
        "page": CLASSIC_PAGE,
        "file_url": True,
    },
    "Vite": {
        "files": {"main.js": SCRIPT, "index.html": VITE_PAGE},
        "commands": """\
npm init -y
npm install "$tgz"
npm install --save-dev vite@8.4.6
npx vite build
""",
        # Vite's page loads /assets/index-HASH.js as a module script with
        # crossorigin, from the server's root: it is meant to be served.
        "page": None,
        "file_url": False,
        "dev": 'npx vite --host 127.0.0.1 --port "$port" --strictPort',
    },
    "webpack": {
        # webpack's default entry; webpack takes a .js file of a folder
        # that npm init made ("type": "commonjs") as CommonJS, where
        # import is an error, so the project says it is of ES modules.
        "files": {"src/index.js": SCRIPT},
        "commands": """\
npm init -y
npm pkg set type=module
npm install "$tgz"
npm install --save-dev webpack@5.114.5 webpack-cli@6.0.1
npx webpack
""",
        "page": CLASSIC_PAGE,
        "file_url": True,
    },
}

passed = 0
failed = 0


def check(name, condition, detail=""):
    global passed, failed
    if condition:
        passed += 1
        print(f"ok: {name}", flush=True)
    else:
        failed += 1
        print(f"FAILED: {name}{': ' + detail if detail else ''}", flush=True)


def make_bitmap(width, height):
    """A plain bitmap file: runs, single pixels and stretches of white and
    black, so that the PCX file has repeats and literals in every band."""
    bpr = (width + 7) // 8
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(bpr):
            if (x // 6 + y // 10) % 3 == 0:
                row.append(0xFF)
            elif y % 5 == 0:
                row.append(0x00)
            else:
                row.append((x * 29 + y * 7) & 0xFF)
        rows.append(bytes(row))
    head = bytes([1, 0, 1, 0, width & 255, width >> 8, height & 255, height >> 8])
    return head + b"".join(rows)


def expected(bins, work, bitmap):
    (work / "bitmap.icn").write_bytes(bitmap)
    subprocess.run([bins / "rastpack" / "rastpack", "bitmap.icn", "bitmap.pcx"], cwd=work, check=True)
    subprocess.run([bins / "rastcrop" / "rastcrop", "bitmap.pcx", "back.icn"], cwd=work, check=True)
    return (work / "bitmap.pcx").read_bytes(), (work / "back.icn").read_bytes()


def browser(profile):
    return chromium.start([f"--user-data-dir={profile}"])


def run_page(driver, url):
    """What the page reported (the body's data), with the browser's own
    messages when it reported nothing."""
    driver.get(url)
    end = time.time() + 20
    data = {}
    while time.time() < end:
        data = driver.execute_script("return Object.assign({}, document.body && document.body.dataset)")
        if data.get("done") == "true":
            break
        time.sleep(0.05)
    messages = [m["message"] for m in driver.get_log("browser") if m.get("level") == "SEVERE"]
    return data, messages


def check_page(label, data, messages, want_pcx, want_back):
    if data.get("done") != "true":
        check(f"{label}: the script runs", False, "; ".join(messages) or "no report")
        return
    if "error" in data:
        check(f"{label}: pack and crop", False, data["error"])
        return
    check(f"{label}: pack gives rastpack's bytes ({len(want_pcx)})",
          data.get("pcx") == want_pcx.hex(), f"{len(data.get('pcx', '')) // 2} bytes")
    check(f"{label}: crop gives rastcrop's bytes ({len(want_back)})",
          data.get("bitmap") == want_back.hex(), f"{len(data.get('bitmap', '')) // 2} bytes")
    check(f"{label}: the default export holds the same calls", data.get("defaultExport") == "true",
          str(data.get("defaultExport")))
    check(f"{label}: no error in the browser", not messages, "; ".join(messages))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_dev_server(name, command, project, driver, want_pcx, want_back):
    """The bundler's development server on the project, the page loaded from
    it; the server's process group ended afterwards."""
    port = free_port()
    log = open(project.parent / f"{project.name}-dev.log", "w", encoding="utf-8")
    server = subprocess.Popen(["bash", "-c", f"exec {command}"], cwd=project,
                              env=dict(os.environ, port=str(port)), stdout=log, stderr=subprocess.STDOUT,
                              start_new_session=True)
    url = f"http://127.0.0.1:{port}/"
    # Straight to the server, whatever proxy the environment names.
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        end = time.time() + 60
        up = False
        while time.time() < end and server.poll() is None and not up:
            try:
                opener.open(url, timeout=5).close()
                up = True
            except OSError:
                time.sleep(0.2)
        check(f"{name}, development server: answers", up, f"see {log.name}")
        if up:
            data, messages = run_page(driver, url)
            check_page(f"{name}, development server", data, messages, want_pcx, want_back)
    finally:
        if server.poll() is None:
            os.killpg(server.pid, signal.SIGTERM)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(server.pid, signal.SIGKILL)
                server.wait()
        log.close()


def bundle(name, setup, project, tgz):
    for path, text in setup["files"].items():
        (project / path).parent.mkdir(parents=True, exist_ok=True)
        (project / path).write_text(text, encoding="utf-8")
    env = dict(os.environ, tgz=str(tgz), npm_config_audit="false", npm_config_fund="false",
               npm_config_update_notifier="false")
    log = project.parent / f"{project.name}.log"
    with open(log, "w", encoding="utf-8") as out:
        run = subprocess.run(["bash", "-euo", "pipefail", "-xc", setup["commands"]], cwd=project, env=env,
                             stdout=out, stderr=subprocess.STDOUT, timeout=600)
    tail = "".join(log.read_text(encoding="utf-8", errors="replace").splitlines(True)[-30:])
    ok = run.returncode == 0 and (project / "dist").is_dir()
    check(f"{name}: installs the package and bundles at its defaults", ok, f"see {log}:\n{tail}")
    return ok


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tgz, bins, work = (Path(a).resolve() for a in sys.argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    bitmap = make_bitmap(333, 217)
    want_pcx, want_back = expected(bins, work, bitmap)
    encoded = base64.b64encode(bitmap).decode()
    driver = browser(work / "profile")
    try:
        for name, setup in BUNDLERS.items():
            project = work / f"{name.lower()}-app"
            project.mkdir()
            setup = dict(setup, files={p: t.replace("@BITMAP@", encoded) for p, t in setup["files"].items()})
            if not bundle(name, setup, project, tgz):
                continue
            dist = project / "dist"
            if setup["page"] is not None:
                (dist / "index.html").write_text(setup["page"], encoding="utf-8")
            server = chromium.Server(dist)
            try:
                data, messages = run_page(driver, server.url + "index.html")
            finally:
                server.stop()
            check_page(f"{name}, served", data, messages, want_pcx, want_back)
            unanswered = [f"{path} {code}" for path, code in server.requests if code != 200]
            check(f"{name}, served: every request answered ({len(server.requests)})",
                  bool(server.requests) and not unanswered, ", ".join(unanswered))
            if setup["file_url"]:
                data, messages = run_page(driver, (dist / "index.html").as_uri())
                check_page(f"{name}, from file://", data, messages, want_pcx, want_back)
            else:
                print(f"not opened from file://: {name}'s page is served from its root")
            if "dev" in setup:
                run_dev_server(name, setup["dev"], project, driver, want_pcx, want_back)
    finally:
        driver.quit()
    print(f"bundlers: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
