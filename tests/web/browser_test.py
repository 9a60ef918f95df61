#!/usr/bin/python3
"""The page in a real browser: headless Chromium driven by Selenium.

  browser_test.py SITE_DIR PROGRAMS_BUILD_DIR [--screenshot FILE]

SITE_DIR is the assembled page (index.html and its files, rasttools.html);
PROGRAMS_BUILD_DIR a native build whose rastpack, rastcrop and rastinfo
give the expected bytes and reports. The page is loaded from a server on
127.0.0.1 and as a file; files are opened through the file input (and one
by a drop), the report is read and held against rastinfo's, each
conversion is downloaded and held against the program's output, the band
overlay is looked for on the canvas where the band table puts it, and
every request the browser made is listed. Ends with "web: N passed, M failed".
"""

import argparse
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

BAND = (0, 80, 255)
BAND_BAD = (224, 0, 0)

passed = 0
failed = 0


def check(name, condition, detail=""):
    global passed, failed
    if condition:
        passed += 1
        print(f"ok: {name}")
    else:
        failed += 1
        print(f"FAILED: {name}{': ' + detail if detail else ''}")


# ------------------------------------------------------------------ inputs

def bitmap(width, height, rows, header=True):
    head = bytes([1, 0, 1, 0, width & 255, width >> 8, height & 255, height >> 8])
    return (head if header else b"") + b"".join(rows)


def pattern_rows(width, height, seed):
    bpr = (width + 7) // 8
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(bpr):
            v = (x * 7 + y * 3 + seed) & 255
            row.append(0xFF if (y // 9 + x // 5) % 3 == 0 else (v if y % 4 else 0x00))
        rows.append(bytes(row))
    return rows


def le16(data, offset, value):
    data[offset] = value & 255
    data[offset + 1] = value >> 8


def make_inputs(work, bins):
    """The table of files: name -> bytes; PCX files come from rastpack."""
    files = {}
    files["sample.icn"] = Path(__file__).resolve().parents[2].joinpath(
        "examples", "sample.icn").read_bytes()
    files["tall.icn"] = bitmap(200, 300, pattern_rows(200, 300, 1))
    # No bitmap header: its first bytes are not 1, 0, 1, 0.
    files["noheader.raw"] = b"".join(pattern_rows(96, 24, 5))
    files["empty.icn"] = b""
    files["zero.icn"] = bitmap(0, 0, [])
    files["short.icn"] = bitmap(64, 10, pattern_rows(64, 10, 2))[:-3]
    for name, data in list(files.items()):
        (work / name).write_bytes(data)
    for name in ("sample", "tall"):
        subprocess.run([bins["rastpack"], f"{name}.icn", f"{name}.pcx"], cwd=work, check=True)
        files[f"{name}.pcx"] = (work / f"{name}.pcx").read_bytes()
    tall = bytearray(files["tall.pcx"])
    # Band 1 recorded 3 bytes too large.
    damaged = bytearray(tall)
    le16(damaged, 80, (damaged[80] | damaged[81] << 8) + 3)
    files["damaged.pcx"] = bytes(damaged)
    # Cut in the middle of band 2.
    slots = [tall[78 + 2 * k] | tall[79 + 2 * k] << 8 for k in range(3)]
    files["cut.pcx"] = bytes(tall[:128 + slots[0] + slots[1] + slots[2] // 2])
    notrle = bytearray(tall)
    notrle[2] = 0
    files["notrle.pcx"] = bytes(notrle)
    files["short.pcx"] = bytes(tall[:50])
    # A header that claims 65535 x 65535 pixels, 8192 bytes a line, over a
    # few bytes of data.
    huge = bytearray(128)
    huge[0], huge[1], huge[2], huge[3], huge[65] = 0x0A, 5, 1, 1, 1
    le16(huge, 8, 65534)
    le16(huge, 10, 65534)
    le16(huge, 66, 8192)
    files["huge.pcx"] = bytes(huge) + bytes([0xC5, 0x00, 0x55, 0xC3, 0xFF])
    # The rows of tall.icn in scan lines of 26 bytes, each with a padding
    # byte behind its 25, as netpbm and Pillow pad them; every byte its own
    # packet (C1 and the byte). The library cuts the padding off.
    padded = bytearray(128)
    padded[0], padded[1], padded[2], padded[3], padded[65] = 0x0A, 5, 1, 1, 1
    le16(padded, 8, 199)
    le16(padded, 10, 299)
    le16(padded, 66, 26)
    padded[19] = padded[20] = padded[21] = 0xFF
    for row in pattern_rows(200, 300, 1):
        padded += b"".join(bytes([0xC1, v]) for v in row + b"\x55")
    files["padded.pcx"] = bytes(padded)
    for name, data in files.items():
        (work / name).write_bytes(data)
    return files


def program(bins, name, args, cwd):
    return subprocess.run([bins[name], *args], cwd=cwd, capture_output=True)


# ------------------------------------------------------------------ browser

class Server:
    """The page's folder on 127.0.0.1, every request logged."""

    def __init__(self, root):
        self.requests = []
        log = self.requests

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **k):
                super().__init__(*a, directory=str(root), **k)

            def log_message(self, *a):
                pass

            def do_GET(self):
                log.append(self.path)
                super().do_GET()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()


def browser(downloads, width=1280, height=900):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              f"--window-size={width},{height}", "--force-device-scale-factor=1",
              "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync"):
        options.add_argument(a)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    service = Service(executable_path="/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


def wait_for(driver, script, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    return None


def load(driver, url):
    driver.get(url)
    return wait_for(driver, "return document.body.dataset.ready === 'true'")


def open_files(driver, paths):
    before = driver.execute_script("return document.querySelectorAll('#file-list li').length")
    driver.find_element(By.ID, "file-input").send_keys("\n".join(str(p) for p in paths))
    wait_for(driver, f"return document.querySelectorAll('#file-list li').length >= "
             f"{before + len(paths)} || !document.getElementById('error').hidden")


def select(driver, name):
    for b in driver.find_elements(By.CSS_SELECTOR, "#file-list button"):
        if b.text.split(" ")[0] == name or b.get_attribute("aria-label").startswith(name + ","):
            b.click()
            return True
    return False


def report(driver):
    return driver.execute_script("return document.getElementById('report').textContent")


def error(driver):
    return driver.execute_script(
        "const e = document.getElementById('error'); return e.hidden ? '' : e.textContent")


def download(driver, downloads, button_id, name):
    target = downloads / name
    if target.exists():
        target.unlink()
    driver.find_element(By.ID, button_id).click()
    end = time.time() + 20
    while time.time() < end:
        if target.exists() and not list(downloads.glob("*.crdownload")):
            time.sleep(0.1)
            return target.read_bytes()
        if error(driver):
            return None
        time.sleep(0.05)
    return None


def canvas_state(driver):
    return driver.execute_script(
        "const d = document.getElementById('canvas').dataset;"
        "const [n, m] = d.zoom.split('/').map(Number);"
        "return {num: n, den: m, x: Number(d.originX), y: Number(d.originY),"
        " w: document.getElementById('canvas').width, h: document.getElementById('canvas').height,"
        " module: Number(d.moduleBytes)}")


def pixel(driver, x, y):
    return tuple(driver.execute_script(
        "return Array.from(document.getElementById('canvas').getContext('2d')"
        ".getImageData(arguments[0], arguments[1], 1, 1).data.slice(0, 3))", x, y))


def requests_made(driver):
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


# -------------------------------------------------------------------- cases

def band_table(pcx):
    if pcx[74:78] != b"PCXX":
        return []
    bands = []
    for k in range(25):
        size = pcx[78 + 2 * k] | pcx[79 + 2 * k] << 8
        if size == 0:
            break
        bands.append(64 * k)
    return bands


def case_reports(driver, work, files, bins, names):
    open_files(driver, [work / n for n in names])
    for name in names:
        select(driver, name)
        expected = program(bins, "rastinfo", [name], work)
        got = report(driver)
        if expected.returncode in (0, 1) and expected.stdout:
            check(f"report of {name} is rastinfo's", got == expected.stdout.decode(),
                  f"page:\n{got}\nrastinfo:\n{expected.stdout.decode()}")
        else:
            check(f"report of {name}: rastinfo's message", expected.stderr.decode().strip() in got,
                  got)


def case_pack(driver, work, downloads, bins, name, fields=None):
    select(driver, name)
    args = []
    if fields:
        for field in ("width", "height"):
            el = driver.find_element(By.ID, field)
            el.clear()
            el.send_keys(str(fields[field]))
        box = driver.find_element(By.ID, "invert")
        if box.is_selected() != fields["invert"]:
            box.click()
        args = [f"-X{fields['width']}", f"-Y{fields['height']}"] + (["-R"] if fields["invert"] else [])
    else:
        box = driver.find_element(By.ID, "invert")
        if box.is_selected():
            box.click()
    out = os.path.splitext(name)[0] + ".PCX"
    got = download(driver, downloads, "pack", out)
    expected_file = work / ("expected-" + out)
    program(bins, "rastpack", [*args, name, expected_file.name], work)
    expected = expected_file.read_bytes()
    check(f"pack {name} {' '.join(args)} downloads {out}, rastpack's bytes",
          got == expected, f"{len(got) if got is not None else 'no download'} vs {len(expected)}")


def case_crop(driver, work, downloads, bins, name):
    select(driver, name)
    out = os.path.splitext(name)[0] + ".ICN"
    got = download(driver, downloads, "crop", out)
    expected_file = work / ("expected-" + out)
    program(bins, "rastcrop", [name, expected_file.name], work)
    expected = expected_file.read_bytes()
    check(f"crop {name} downloads {out}, rastcrop's bytes", got == expected,
          f"{len(got) if got is not None else 'no download'} vs {len(expected)}")


def case_overlay(driver, files, name, bad_band=None):
    """Each band's line where the table puts it, in its colour, and no line
    one canvas row above or below it."""
    select(driver, name)
    driver.find_element(By.ID, "home").click()
    canvas = driver.find_element(By.ID, "canvas")
    starts = band_table(files[name])
    ok = bool(starts)
    detail = []
    seen = set()
    for _ in range(20):
        s = canvas_state(driver)
        for k, row in enumerate(starts):
            y = s["y"] + row * s["num"] // s["den"]
            if not 0 <= y < s["h"] - 1:
                continue
            seen.add(k)
            want = BAND_BAD if k == bad_band else BAND
            x = s["w"] - 2  # right of every label
            got = pixel(driver, x, y)
            if got != want or (y > 0 and pixel(driver, x, y - 1) in (BAND, BAND_BAD)) \
                    or pixel(driver, x, y + 1) in (BAND, BAND_BAD):
                ok = False
                detail.append(f"band {k} at canvas row {y}: {got}")
        if len(seen) == len(starts):
            break
        canvas.send_keys(Keys.PAGE_DOWN)
    check(f"band lines of {name} drawn where its table says"
          + (f", band {bad_band} marked" if bad_band is not None else ""),
          ok and len(seen) == len(starts), "; ".join(detail) + f" seen {sorted(seen)} of {len(starts)}")


def case_pixels(driver, files, name, width, height, offset, bits=None):
    """Every pixel of the image at the centre of its square on the canvas
    against the file's bits (1 white), or those of the file `bits`."""
    select(driver, name)
    driver.find_element(By.ID, "home").click()
    s = canvas_state(driver)
    got = driver.execute_script("""
        const [w, h, n, d] = arguments;
        const c = document.getElementById('canvas');
        const img = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let out = '';
        for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
          const cx = Math.floor(x * n / d + n / d / 2), cy = Math.floor(y * n / d + n / d / 2);
          if (cx >= c.width || cy >= c.height) { out += '?'; continue; }
          const i = (cy * c.width + cx) * 4;
          out += img[i] === 255 && img[i + 1] === 255 ? '1' : img[i] === 0 && img[i + 2] === 0 ? '0' : 'x';
        }
        return out;""", width, height, s["num"], s["den"])
    data = files[bits or name]
    bpr = (width + 7) // 8
    want = "".join(
        str(data[offset + y * bpr + x // 8] >> (7 - x % 8) & 1)
        for y in range(height) for x in range(width))
    shown = [i for i, c in enumerate(got) if c != "?"]
    check(f"{name} drawn pixel for pixel at zoom {s['num']}:{s['den']}",
          s["den"] == 1 and shown and all(got[i] == want[i] for i in shown),
          f"{sum(got[i] != want[i] for i in shown)} pixels differ of {len(shown)}")


def case_huge(driver, work, bins):
    t0 = time.time()
    select(driver, "huge.pcx")
    canvas = driver.find_element(By.ID, "canvas")
    canvas.send_keys(Keys.END)
    bottom = canvas_state(driver)
    # Far below the few rows the data holds: the rows the header claims.
    nodata = pixel(driver, bottom["w"] - 2, bottom["h"] - 2)
    canvas.send_keys(Keys.HOME)
    driver.find_element(By.ID, "zoom-out").click()
    s = canvas_state(driver)
    seconds = time.time() - t0
    expected = program(bins, "rastinfo", ["huge.pcx"], work).stdout.decode()
    check("65535 x 65535 claim: report is rastinfo's", report(driver) == expected, report(driver))
    extent = -(-65535 * bottom["num"] // bottom["den"])  # canvas pixels, rounded up
    check("65535 x 65535 claim: the bottom right corner reached, drawn as rows without data",
          bottom["x"] == bottom["w"] - extent and bottom["y"] == bottom["h"] - extent
          and nodata in ((200, 200, 200), (228, 228, 228)), f"{bottom} {nodata}")
    check("65535 x 65535 claim: shown, panned and zoomed within 32 MiB of module memory"
          f" ({s['module'] // 1024} KiB, {seconds:.1f} s)",
          s["module"] <= 32 * 1024 * 1024 and seconds < 20)


def case_errors(driver, work, downloads):
    select(driver, "notrle.pcx")
    driver.find_element(By.ID, "crop").click()
    check("crop of a PCX that is not run-length: the library's message",
          "not run-length encoded (encoding byte 0, not 1)" in error(driver), error(driver))
    check("a PCX that is not run-length: nothing drawn",
          driver.execute_script("return document.getElementById('canvas').dataset.imageWidth")
          == "0" and pixel(driver, 5, 100) == (107, 107, 107))
    select(driver, "zero.icn")
    driver.find_element(By.ID, "pack").click()
    check("pack of a bitmap header giving 0 x 0: the library's message",
          error(driver) == "width 0 in the bitmap header is out of range (1 to 65535)",
          error(driver))
    select(driver, "noheader.raw")
    width = driver.find_element(By.ID, "width")
    width.clear()
    width.send_keys("70000")
    driver.find_element(By.ID, "pack").click()
    check("pack with a width of 70000: the library's message",
          error(driver) == "width 70000 is out of range (1 to 65535)", error(driver))


def case_drop(driver, files):
    """A file dropped on the page opens as one picked does."""
    data = base64.b64encode(files["tall.pcx"]).decode()
    driver.execute_script("""
        const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
        const t = new DataTransfer();
        t.items.add(new File([bytes], 'dropped.pcx'));
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true, cancelable: true}));
        """, data)
    ok = wait_for(driver, "return [...document.querySelectorAll('#file-list button')]"
                  ".some((b) => b.textContent === 'dropped.pcx')")
    check("a dropped file opens, its report shown",
          bool(ok) and report(driver).startswith("file: dropped.pcx\nformat: PCX\n"))


def case_keyboard(driver):
    canvas = driver.find_element(By.ID, "canvas")
    select(driver, "tall.pcx")
    driver.find_element(By.ID, "home").click()
    before = canvas_state(driver)
    canvas.send_keys(Keys.ARROW_DOWN)
    after = canvas_state(driver)
    canvas.send_keys("+")
    zoomed = canvas_state(driver)
    check("keyboard: arrow pans, + zooms",
          after["y"] == before["y"] - 32 and zoomed["num"] / zoomed["den"] > after["num"] / after["den"],
          f"{before} {after} {zoomed}")
    # Tab from the file input reaches the controls in order, each with a
    # visible focus ring.
    driver.execute_script("document.getElementById('zoom-out').focus()")
    driver.switch_to.active_element.send_keys(Keys.TAB)
    outline = driver.execute_script(
        "const e = document.activeElement; const s = getComputedStyle(e);"
        "return [e.id, s.outlineStyle, s.outlineWidth]")
    check("keyboard: Tab moves on, the focused control has a visible outline",
          outline[0] == "zoom" and outline[1] != "none" and outline[2] != "0px", str(outline))
    unlabelled = driver.execute_script("""
        return [...document.querySelectorAll('input, select, button, canvas, pre')].filter((e) => {
          if (e.closest('[hidden]')) return false;
          const label = e.labels && e.labels.length ? e.labels[0].textContent.trim() : '';
          return !(label || e.getAttribute('aria-label') || (e.tagName === 'BUTTON' && e.textContent.trim()));
        }).map((e) => e.outerHTML.slice(0, 80));""")
    check("every control has a label", not unlabelled, str(unlabelled))


def case_close(driver):
    count = "return document.querySelectorAll('#file-list li').length"
    before = driver.execute_script(count)
    select(driver, "sample.icn")
    driver.find_element(By.CSS_SELECTOR, "button[aria-label='Close sample.icn']").click()
    check("closing a file takes it off the list and shows another",
          driver.execute_script(count) == before - 1
          and not report(driver).startswith("file: sample.icn\n")
          and driver.execute_script("return document.activeElement.getAttribute('aria-current')")
          == "true")


def case_phone(driver):
    driver.set_window_size(390, 844)
    time.sleep(0.5)
    layout = driver.execute_script("""
        const v = document.querySelector('.viewer').getBoundingClientRect();
        const r = document.querySelector('.report').getBoundingClientRect();
        return [document.documentElement.scrollWidth, document.documentElement.clientWidth,
                r.top >= v.bottom, document.getElementById('canvas').width];""")
    check("phone width: one column, report under the image, no sideways scrolling",
          layout[0] <= layout[1] and layout[2] and layout[3] <= layout[1], str(layout))
    driver.set_window_size(1280, 900)
    time.sleep(0.3)


def case_csp(driver, label):
    csp = driver.execute_script(
        "return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content")
    check(f"{label}: strict Content-Security-Policy",
          "default-src 'none'" in csp and "unsafe-inline" not in csp and "'unsafe-eval'" not in csp
          and "http" not in csp and "*" not in csp, csp)
    # The policy is in force: an injected inline script does not run.
    ran = driver.execute_script("""
        const s = document.createElement('script');
        s.textContent = 'window.injected = true';
        document.body.append(s);
        return window.injected === true;""")
    refused = [e for e in driver.get_log("browser")
               if "Content Security Policy" in e["message"]]
    check(f"{label}: an injected inline script is refused and reported", not ran and refused)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", type=Path)
    parser.add_argument("build", type=Path)
    parser.add_argument("--screenshot", type=Path)
    a = parser.parse_args()
    bins = {p: str((a.build / p / p).resolve()) for p in ("rastpack", "rastcrop", "rastinfo")}
    work = Path(tempfile.mkdtemp())
    downloads = work / "downloads"
    downloads.mkdir()
    files = make_inputs(work, bins)
    server = Server(a.site.resolve())
    report_names = ["sample.icn", "tall.icn", "noheader.raw", "empty.icn", "zero.icn", "short.icn",
                    "sample.pcx", "tall.pcx", "damaged.pcx", "cut.pcx", "notrle.pcx", "short.pcx",
                    "huge.pcx", "padded.pcx"]
    own = {"/", "/index.html", "/style.css", "/app.js", "/rasttools-core.js",
           "/rasttools-core.wasm"}
    pages = [("served", server.url + "index.html"),
             ("file", (a.site / "rasttools.html").resolve().as_uri())]
    for label, url in pages:
        print(f"== {label}: {url}")
        driver = browser(downloads)
        try:
            loaded = load(driver, url)
            check(f"{label}: page loads, codec ready", loaded, error(driver))
            if not loaded:
                continue  # counted as one failure; nothing else can run on this page
            case_csp(driver, label)
            case_reports(driver, work, files, bins, report_names)
            check(f"{label}: a bad file's report is marked and says what is wrong",
                  select(driver, "cut.pcx") and "problem band-table: band 2 (rows 128-191) recorded" in report(driver)
                  and driver.execute_script("return document.querySelector('#report .bad') !== null"))
            for name in ("sample.icn", "tall.icn", "short.icn"):
                case_pack(driver, work, downloads, bins, name)
            case_pack(driver, work, downloads, bins, "noheader.raw",
                      {"width": 96, "height": 24, "invert": True})
            case_pack(driver, work, downloads, bins, "noheader.raw",
                      {"width": 50, "height": 7, "invert": False})
            for name in ("sample.pcx", "tall.pcx", "damaged.pcx", "cut.pcx", "huge.pcx", "padded.pcx"):
                case_crop(driver, work, downloads, bins, name)
            case_pixels(driver, files, "sample.icn", 320, 120, 8)
            case_pixels(driver, files, "tall.icn", 200, 300, 8)
            case_pixels(driver, files, "padded.pcx", 200, 300, 8, bits="tall.icn")
            case_overlay(driver, files, "tall.pcx")
            case_overlay(driver, files, "damaged.pcx", bad_band=1)
            case_errors(driver, work, downloads)
            case_huge(driver, work, bins)
            case_drop(driver, files)
            if label == "served":
                case_keyboard(driver)
                case_phone(driver)
                if a.screenshot:
                    driver.set_window_size(1280, 1000)
                    select(driver, "damaged.pcx")
                    driver.find_element(By.ID, "home").click()
                    driver.execute_script("window.scrollTo(0, 0)")
                    a.screenshot.parent.mkdir(parents=True, exist_ok=True)
                    driver.save_screenshot(str(a.screenshot))
                case_close(driver)
            urls = requests_made(driver)
            if label == "served":
                foreign = [u for u in urls if not (u.startswith(server.url) and
                           "/" + u[len(server.url):] in own) and not u.startswith(("blob:", "data:"))]
                served = [p for p in server.requests if p not in own]
                check("served: no request but the page's own files",
                      not foreign and not served and "/rasttools-core.wasm" in server.requests,
                      f"{foreign} {served}")
            else:
                foreign = [u for u in urls if u != url and not u.startswith(("blob:", "data:"))]
                check("file: no request but the page itself", not foreign, str(foreign))
            errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
            check(f"{label}: no errors in the console", not errors, str(errors))
        except Exception:
            check(f"{label}: ran to the end", False, traceback.format_exc())
        finally:
            driver.quit()
    server.stop()
    shutil.rmtree(work)
    print(f"web: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
