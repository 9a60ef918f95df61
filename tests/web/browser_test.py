#!/usr/bin/python3
"""The page in a real browser: headless Chromium driven by Selenium.

  browser_test.py SITE_DIR PROGRAMS_BUILD_DIR [--screenshot FILE]

SITE_DIR is the assembled page (index.html and its files, rasttools.html);
PROGRAMS_BUILD_DIR a native build whose rastpack, rastcrop and rastinfo
give the expected bytes and reports. The page is loaded from a server on
127.0.0.1 and as a file; files are opened through the file input (and one
by a drop), the report is read and held against rastinfo's, each
conversion is downloaded and held against the program's output, the band
marks are looked for in the gutter where the band table puts them (and
nothing but image pixels right of it), the view below 1:1 against the
averages it must show, and every request the browser made is listed.
Pictures made here (PNG, JPEG, PBM raw and plain) are opened through the
file input and each setting tried; the result on the canvas and the PCX
download are held against rastpack's bytes for the bitmap this test makes
from the same pixels by its own statement of the grey formula and the
dithers. The shared table of small pictures (tests/pictures/cases.txt),
each case as a PNG of its channels, gives the table's bits in the page; a
semi-transparent PNG under every dithering, a PNG stored turned with an
EXIF orientation, and a photo brought to a printer's width, give the bits
of the C interface's picture call
(PROGRAMS_BUILD_DIR/picture, tests/npm/picture.c) for the pixels the file
holds (upright, where the file says how to turn it). Ends with "browser: N
passed, M failed" (.ci/web.sh adds Node's counts to it).
"""

import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, str(Path(__file__).resolve().parent))
import alpha_picture  # noqa: E402  (beside this file)
import chromium  # noqa: E402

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
    # The same named like a PCX file: a problem that only its name brings.
    files["noheader.pcx"] = files["noheader.raw"]
    files["empty.icn"] = b""
    files["zero.icn"] = bitmap(0, 0, [])
    files["short.icn"] = bitmap(64, 10, pattern_rows(64, 10, 2))[:-3]
    # 400 x 240: at 1:1 and at 1:8 the whole image fits the stage.
    files["wide.icn"] = bitmap(400, 240, pattern_rows(400, 240, 3))
    for name, data in list(files.items()):
        (work / name).write_bytes(data)
    for name in ("sample", "tall", "wide"):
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


# ---------------------------------------------------------------- pictures
#
# The test's own statement of how a picture becomes one bit a pixel, written
# apart from the page's picture.js: grey from RGBA (Rec. 601 luma, then
# alpha over white, each rounded half up), white from the threshold up, and
# the dithers. The bits it gives are packed by rastpack.

def grey_of(r, g, b, a):
    y = (299 * r + 587 * g + 114 * b + 500) // 1000
    return (a * y + (255 - a) * 255 + 127) // 255


def bayer_entry(n, x, y):
    """The n x n ordered matrix's entry at column x, row y: each level of
    bits of x and y gives two bits, the lowest level the most significant."""
    v = 0
    for level in range(n.bit_length() - 1):
        xb, yb = x >> level & 1, y >> level & 1
        v = v * 4 + ((xb ^ yb) << 1 | yb)
    return v


def one_bit(grey, width, height, threshold, dither, invert):
    """Rows of 0 and 1 (1 white)."""
    if dither == "none":
        bits = [[int(grey[y][x] >= threshold) for x in range(width)] for y in range(height)]
    elif dither == "floyd-steinberg":
        err = [[0] * width for _ in range(height)]
        bits = [[0] * width for _ in range(height)]
        for y in range(height):
            for x in range(width):
                level = grey[y][x] + err[y][x]
                bits[y][x] = int(level >= threshold)
                e = level - (255 if bits[y][x] else 0)
                for dx, dy, w in ((1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)):
                    if 0 <= x + dx < width and y + dy < height:
                        err[y + dy][x + dx] += (e * w) >> 4
    else:
        n = int(dither[len("bayer"):])
        big = n * n
        bits = [[int(2 * big * (grey[y][x] - threshold) >= 255 * (2 * bayer_entry(n, x % n, y % n) + 1 - big))
                 for x in range(width)] for y in range(height)]
    return [[b ^ int(invert) for b in row] for row in bits]


def plain_bitmap(bits, width, height):
    rows = []
    for row in bits:
        packed = bytearray((width + 7) // 8)
        for x, b in enumerate(row):
            if b:
                packed[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(packed))
    return bitmap(width, height, rows)


def make_pictures(work):
    """Small pictures made here: a PNG with transparency, a JPEG, PBM raw
    and plain, and one that only looks like a PNG."""
    from PIL import Image, ImageDraw
    pictures = {}
    png = Image.new("RGBA", (61, 37))
    for y in range(37):
        for x in range(61):
            # A colour ramp; alpha 255 in most of it, 0 in a band, steps between.
            alpha = 255 if y < 20 else 0 if y < 24 else (x * 17 + y * 5) % 256
            png.putpixel((x, y), ((x * 4) % 256, (y * 7) % 256, (x * y) % 256, alpha))
    png.save(work / "logo.png")
    jpeg = Image.new("RGB", (48, 32), "white")
    d = ImageDraw.Draw(jpeg)
    for x in range(48):
        d.line([(x, 0), (x, 15)], fill=(x * 5, x * 5, 255 - x * 5))
    d.ellipse([4, 14, 40, 31], fill=(30, 120, 60))
    jpeg.save(work / "photo.jpg", quality=90)
    # The other formats the browser decodes, from the same drawing.
    jpeg.convert("P", palette=Image.ADAPTIVE, colors=16).save(work / "photo.gif")
    jpeg.save(work / "photo.bmp")
    jpeg.save(work / "photo.webp", lossless=True)
    rows = [[int((x * x + 3 * y) % 7 < 3) for x in range(37)] for y in range(19)]
    p4 = bytearray(b"P4\n# made by the test\n37 19\n")
    for row in rows:
        packed = bytearray(5)
        for x, b in enumerate(row):
            packed[x // 8] |= (b << 7) >> (x % 8)
        p4 += packed
    (work / "scan.pbm").write_bytes(bytes(p4))
    (work / "plain.pbm").write_bytes(
        b"P1\n5 3\n" + b"\n".join(b" ".join(b"%d" % ((x + y) % 2) for x in range(5)) for y in range(3)) + b"\n")
    (work / "fake.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(40))
    pictures["logo.png"] = {(x, y): png.getpixel((x, y)) for y in range(37) for x in range(61)}
    pictures["scan.pbm"] = rows
    pictures["plain.pbm"] = [[(x + y) % 2 for x in range(5)] for y in range(3)]
    # For the screenshot: a badge with a soft shadow and text.
    badge = Image.new("RGBA", (220, 120), (0, 0, 0, 0))
    d = ImageDraw.Draw(badge)
    for r in range(60, 0, -1):
        d.ellipse([110 - 2 * r, 60 - r, 110 + 2 * r, 60 + r], fill=(40 + 3 * r, 90 + 2 * r, 200, 255))
    d.rectangle([20, 48, 200, 72], fill=(255, 255, 255, 200))
    d.text((62, 54), "rasttools", fill=(0, 0, 0, 255))
    badge.save(work / "badge.png")
    return pictures


def program(bins, name, args, cwd):
    return subprocess.run([bins[name], *args], cwd=cwd, capture_output=True)


# ------------------------------------------------------------------ browser

def browser(downloads, width=1280, height=900, extra=()):
    # No GPU here: WebGL (which the page reads pictures through) runs on
    # Chromium's software renderer, which it uses without a GPU only when
    # asked to; a user's browser has its GPU's.
    driver = chromium.start([f"--window-size={width},{height}", "--force-device-scale-factor=1",
                             "--enable-unsafe-swiftshader", *extra], logs=("performance", "browser"))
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
        "return {num: n, den: m, x: Number(d.originX), y: Number(d.originY), gutter: Number(d.gutter),"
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


def canvas_colours(driver, x0, x1):
    """The colours of canvas columns x0 to x1 - 1, counted."""
    return {tuple(map(int, k.split(","))): v for k, v in driver.execute_script("""
        const [x0, x1] = arguments;
        const c = document.getElementById('canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const seen = {};
        for (let y = 0; y < c.height; y++) for (let x = x0; x < x1; x++) {
          const i = (y * c.width + x) * 4;
          const k = d[i] + ',' + d[i + 1] + ',' + d[i + 2];
          seen[k] = (seen[k] || 0) + 1;
        }
        return seen;""", x0, x1).items()}


IMAGE_COLOURS = {(255, 255, 255), (0, 0, 0), (107, 107, 107), (200, 200, 200), (228, 228, 228)}


def case_overlay(driver, files, name, bad_band=None):
    """Each band's line where the table puts it, in its colour, in the
    gutter left of the image, and no line one canvas row above or below it;
    right of the gutter nothing but image pixels (and the grey around)."""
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
            x = s["gutter"] - 2  # right of every label, inside the gutter
            got = pixel(driver, x, y)
            if got != want or (y > 0 and pixel(driver, x, y - 1) in (BAND, BAND_BAD)) \
                    or pixel(driver, x, y + 1) in (BAND, BAND_BAD):
                ok = False
                detail.append(f"band {k} at canvas row {y}: {got}")
        over = {c: n for c, n in canvas_colours(driver, s["gutter"], s["w"]).items()
                if c not in IMAGE_COLOURS}
        if over or s["gutter"] < 40:
            ok = False
            detail.append(f"gutter {s['gutter']}, over the image: {over}")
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
        const [w, h, n, d, ox, oy] = arguments;
        const c = document.getElementById('canvas');
        const img = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let out = '';
        for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
          const cx = ox + Math.floor(x * n / d + n / d / 2), cy = oy + Math.floor(y * n / d + n / d / 2);
          if (cx >= c.width || cy >= c.height) { out += '?'; continue; }
          const i = (cy * c.width + cx) * 4;
          out += img[i] === 255 && img[i + 1] === 255 ? '1' : img[i] === 0 && img[i + 2] === 0 ? '0' : 'x';
        }
        return out;""", width, height, s["num"], s["den"], s["x"], s["y"])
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


def canvas_grey(driver):
    """The canvas as rows of grey levels (-1 where a pixel is not grey)."""
    w, h, data = driver.execute_script("""
        const c = document.getElementById('canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const out = new Uint8Array(c.width * c.height * 2);
        for (let i = 0; i < c.width * c.height; i++) {
          const grey = d[4 * i] === d[4 * i + 1] && d[4 * i] === d[4 * i + 2];
          out[2 * i] = d[4 * i];
          out[2 * i + 1] = grey ? 1 : 0;
        }
        let text = '';
        for (let i = 0; i < out.length; i += 8192) text += String.fromCharCode(...out.subarray(i, i + 8192));
        return [c.width, c.height, btoa(text)];""")
    raw = base64.b64decode(data)
    return [[raw[2 * (y * w + x)] if raw[2 * (y * w + x) + 1] else -1 for x in range(w)] for y in range(h)]


def expected_grey(bits, width, height, num, den, ix, iy):
    """The grey of the canvas pixel whose top left image pixel is (ix, iy):
    the pixel itself at 1:1 and above, below it the average of the den x den
    pixels it covers, round(255 x white / counted)."""
    block = [bits(x, y) for y in range(iy, min(iy + den, height)) for x in range(ix, min(ix + den, width))]
    return (510 * sum(block) + len(block)) // (2 * len(block))


def case_every_row(driver, files, width, height, name):
    """A PCX file whose image fits the stage at 1:1 and at 1:8: the canvas
    as tall as the image, every one of its rows drawn and named on the
    position line; at every zoom, after End, the last row at the canvas's
    bottom and named."""
    select(driver, name)
    data = files[name.replace(".pcx", ".icn")]
    bpr = (width + 7) // 8

    def bits(x, y):
        return data[8 + y * bpr + x // 8] >> (7 - x % 8) & 1

    zoom = Select(driver.find_element(By.ID, "zoom"))
    for label in ("1:1 (pixel for pixel)", "1:8 (averaged)"):
        zoom.select_by_visible_text(label)
        driver.find_element(By.ID, "home").click()
        s = canvas_state(driver)
        got = canvas_grey(driver)
        rows = -(-height * s["num"] // s["den"])
        columns = -(-width * s["num"] // s["den"])
        differ = [(cx, cy) for cy in range(min(rows, s["h"])) for cx in range(min(columns, s["w"] - s["x"]))
                  if got[cy][s["x"] + cx] != expected_grey(bits, width, height, s["num"], s["den"],
                                                             cx * s["den"] // s["num"], cy * s["den"] // s["num"])]
        position = driver.find_element(By.ID, "position").text
        check(f"{name} at {label}: the canvas {rows} px tall, every row drawn, the last one named",
              s["h"] == rows and s["y"] == 0 and not differ
              and position.startswith(f"Rows 0–{height - 1} and columns 0–{width - 1} of "),
              f"canvas {s['w']} x {s['h']}, {len(differ)} pixels differ {differ[:3]}, {position!r}")
    canvas = driver.find_element(By.ID, "canvas")
    wrong = []
    for label in [o.text for o in zoom.options]:
        zoom.select_by_visible_text(label)
        canvas.send_keys(Keys.END)
        s = canvas_state(driver)
        position = driver.find_element(By.ID, "position").text
        bottom = canvas_grey(driver)[s["h"] - 1]
        # The canvas's bottom row: image row height - 1 at 1:1 and above, the
        # last den rows below.
        iy = (height - 1) // s["den"] * s["den"]
        shown = range(max(s["gutter"], s["x"]), min(s["w"], s["x"] + -(-width * s["num"] // s["den"])))
        want = [expected_grey(bits, width, height, s["num"], s["den"], (cx - s["x"]) * s["den"] // s["num"], iy)
                for cx in shown]
        drawn = [bottom[cx] for cx in shown] == want
        if f"–{height - 1} and columns" not in position or not drawn:
            wrong.append(f"{label}: {position!r}, bottom row {'drawn' if drawn else 'not drawn'}")
    check(f"{name} at every zoom: End brings the last row to the canvas's bottom, named", not wrong, str(wrong))
    zoom.select_by_visible_text("1:1 (pixel for pixel)")


def case_errors(driver, work, downloads):
    select(driver, "notrle.pcx")
    driver.find_element(By.ID, "crop").click()
    check("crop of a PCX that is not run-length: the library's message",
          error(driver) == "the PCX data is not run-length encoded (encoding byte not 1)", error(driver))
    check("a PCX that is not run-length: nothing drawn",
          driver.execute_script("return document.getElementById('canvas').dataset.imageWidth")
          == "0" and pixel(driver, 5, 50) == (107, 107, 107))
    select(driver, "zero.icn")
    driver.find_element(By.ID, "pack").click()
    check("pack of a bitmap header giving 0 x 0: the library's message",
          error(driver) == "the width is 0, out of range (1 to 65535)",
          error(driver))
    select(driver, "noheader.raw")
    width = driver.find_element(By.ID, "width")
    width.clear()
    width.send_keys("70000")
    driver.find_element(By.ID, "pack").click()
    check("pack with a width of 70000: the library's message",
          error(driver) == "the width is out of range (1 to 65535)", error(driver))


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
    empty = []
    for name in ("sample.icn", "tall.pcx", "noheader.raw", "huge.pcx"):
        select(driver, name)
        driver.find_element(By.ID, "home").click()
        time.sleep(0.2)
        s = canvas_state(driver)
        colours = canvas_colours(driver, 0, s["w"])
        grey = colours.get((107, 107, 107), 0)
        gutter = colours.get((242, 242, 242), 0)
        image = s["w"] * s["h"] - grey - gutter
        if grey > image:
            empty.append(f"{name}: {grey} grey canvas pixels, {image} of the image")
    select(driver, "logo.png")
    frames = driver.execute_script("""
        return [...document.querySelectorAll('#picture .frame')].map((f) => {
          const a = f.getBoundingClientRect(), c = f.querySelector('canvas').getBoundingClientRect();
          return [a.width * a.height - c.width * c.height, c.width * c.height];
        });""")
    empty += [f"picture frame: {e} empty, {c} of the picture" for e, c in frames if e > c]
    check("phone width: no empty area larger than the image, in the viewer and the picture route",
          not empty and len(frames) == 2, str(empty))
    layout = driver.execute_script("""
        const v = document.querySelector('.viewer').getBoundingClientRect();
        const r = document.querySelector('.report').getBoundingClientRect();
        return [document.documentElement.scrollWidth, document.documentElement.clientWidth,
                r.top >= v.bottom, document.getElementById('canvas').width];""")
    check("phone width: one column, report under the image, no sideways scrolling",
          layout[0] <= layout[1] and layout[2] and layout[3] <= layout[1], str(layout))
    # A finger drops no files: where the main pointer is coarse the hint
    # speaks of the picker, elsewhere of dropping.
    hints = []
    for touch in (False, True):
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5})
        hints.append(driver.execute_script(
            "return [...document.querySelectorAll('#drop .hint span')].filter((e) => e.getClientRects().length)"
            ".map((e) => e.textContent)"))
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
    check("a touch screen is not told to drop files; a mouse is",
          len(hints[0]) == 1 and "drop files" in hints[0][0]
          and len(hints[1]) == 1 and "drop" not in hints[1][0], str(hints))
    driver.set_window_size(1280, 900)
    time.sleep(0.3)


def browser_pixels(driver, path):
    """RGBA of a picture as the browser decodes it, by the test's own call
    (the colours as stored, not premultiplied), as rows of tuples."""
    data = base64.b64encode(path.read_bytes()).decode()
    got = driver.execute_async_script("""
        const [b64, done] = arguments;
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        createImageBitmap(new Blob([bytes]), {colorSpaceConversion: 'none', premultiplyAlpha: 'none'})
          .then((bm) => {
            const c = document.createElement('canvas');
            c.width = bm.width;
            c.height = bm.height;
            const x = c.getContext('2d');
            x.drawImage(bm, 0, 0);
            done([bm.width, bm.height, btoa(String.fromCharCode(...x.getImageData(0, 0, bm.width, bm.height).data))]);
          }, (e) => done(String(e)));""", data)
    width, height, rgba = got[0], got[1], base64.b64decode(got[2])
    return width, height, [[tuple(rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)]
                           for y in range(height)]


def picture_greys(driver, work, name, pictures):
    if name.endswith(".pbm"):
        rows = pictures[name]
        return len(rows[0]), len(rows), [[0 if b else 255 for b in row] for row in rows]
    width, height, rgba = browser_pixels(driver, work / name)
    if name in pictures:
        # Where the picture is opaque the browser decodes the colours stored
        # (the test reads them through a 2D canvas, which rounds the colour
        # of the others); the page must take the pixels as stored, all of
        # them.
        stored = pictures[name]
        differ = [(x, y) for y in range(height) for x in range(width)
                  if stored[x, y][3] == 255 and rgba[y][x] != stored[x, y]]
        check(f"{name}: the browser decodes the opaque pixels Pillow stored", not differ, str(differ[:5]))
        rgba = [[stored[x, y] for x in range(width)] for y in range(height)]
    return width, height, [[grey_of(*px) for px in row] for row in rgba]


def result_bits(driver):
    return driver.execute_script("""
        const c = document.getElementById('result-canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const rows = [];
        for (let y = 0; y < c.height; y++) {
          const row = [];
          for (let x = 0; x < c.width; x++) row.push(d[(y * c.width + x) * 4] === 255 ? 1 : 0);
          rows.push(row);
        }
        return [rows, c.getBoundingClientRect().width, document.getElementById('picture-canvas').getBoundingClientRect().width];""")


def set_width(driver, width):
    """The output width by the page's choices: the picture's (0), a
    printer's preset, or dots typed."""
    choice = Select(driver.find_element(By.ID, "fit"))
    values = [o.get_attribute("value") for o in choice.options]
    if width == 0:
        choice.select_by_value("picture")
    elif str(width) in values:
        choice.select_by_value(str(width))
    else:
        choice.select_by_value("dots")
        field = driver.find_element(By.ID, "fit-dots")
        field.send_keys(Keys.CONTROL + "a")
        field.send_keys(str(width))


def set_picture(driver, threshold, dither, invert, slider, width=0):
    if slider:
        driver.execute_script("""
            const r = document.getElementById('threshold-range');
            r.value = arguments[0];
            r.dispatchEvent(new Event('input', {bubbles: true}));""", threshold)
    else:
        # Typed over what the field holds, as a user selects it and types.
        field = driver.find_element(By.ID, "threshold")
        field.send_keys(Keys.CONTROL + "a")
        field.send_keys(str(threshold))
    Select(driver.find_element(By.ID, "dither")).select_by_value(dither)
    box = driver.find_element(By.ID, "picture-invert")
    if box.is_selected() != invert:
        box.click()
    set_width(driver, width)
    return wait_for(driver, "const d = document.getElementById('result-canvas').dataset;"
                    f"return d.threshold === '{threshold}' && d.dither === '{dither}' && d.invert === '{str(invert).lower()}'"
                    f" && d.width === '{width}'"
                    f" && document.getElementById('threshold').value === '{threshold}'"
                    f" && document.getElementById('threshold-range').value === '{threshold}'")


# threshold, dithering, invert, set by the slider (else the number field)
PICTURE_SETTINGS = [
    (128, "none", False, False),
    (90, "none", True, True),
    (128, "floyd-steinberg", False, False),
    (170, "floyd-steinberg", True, True),
    (150, "bayer4", False, True),
    (128, "bayer8", True, False),
    (60, "bayer8", False, False),
]


def case_picture(driver, work, downloads, bins, pictures, name, settings=PICTURE_SETTINGS):
    """A picture opened through the file input: each setting's result on the
    canvas and downloaded as PCX against rastpack's bytes for the bitmap the
    test makes from the same pixels; the plain bitmap download too."""
    open_files(driver, [work / name])
    select(driver, name)
    width, height, grey = picture_greys(driver, work, name, pictures)
    stem = os.path.splitext(name)[0]
    shown = wait_for(driver, "return !document.getElementById('picture').hidden")
    section = driver.execute_script("return document.getElementById('picture').innerText")
    check(f"{name}: opened as a picture, {width} x {height}, the file viewer not shown, the size said once",
          shown and visible(driver, "result-canvas") and not visible(driver, "canvas")
          and not visible(driver, "report") and status(driver).startswith(f"{name}: ")
          and f"{width} x {height} pixels" in status(driver) and f"{width} x {height}" not in section,
          f"{status(driver)!r} {section!r}")
    for threshold, dither, invert, slider in settings:
        label = f"{name} threshold {threshold} ({'slider' if slider else 'number'}), {dither}{', invert' if invert else ''}"
        settled = set_picture(driver, threshold, dither, invert, slider)
        bits = one_bit(grey, width, height, threshold, dither, invert)
        got, shown_width, picture_width = result_bits(driver)
        check(f"{label}: the 1-bit result at 1:1 beside the picture",
              settled and got == bits and shown_width == width == picture_width,
              f"settled {settled}, {sum(a != b for r, q in zip(got, bits) for a, b in zip(r, q))} pixels differ,"
              f" {shown_width} {picture_width}")
        expected_bitmap = plain_bitmap(bits, width, height)
        (work / "expected.icn").write_bytes(expected_bitmap)
        program(bins, "rastpack", ["expected.icn", "expected.pcx"], work)
        expected = (work / "expected.pcx").read_bytes()
        got_pcx = download(driver, downloads, "picture-pcx", stem + ".PCX")
        check(f"{label}: downloads {stem}.PCX, rastpack's bytes for the bitmap", got_pcx == expected,
              f"{len(got_pcx) if got_pcx is not None else 'no download'} vs {len(expected)}")
    got_icn = download(driver, downloads, "picture-icn", stem + ".ICN")
    program(bins, "rastcrop", ["expected.pcx", "back.icn"], work)
    check(f"{name}: downloads {stem}.ICN, the plain bitmap with its header, as rastcrop gives it back",
          got_icn == expected_bitmap == (work / "back.icn").read_bytes(),
          f"{len(got_icn) if got_icn is not None else 'no download'} vs {len(expected_bitmap)}")


def c_picture(bins, work, raw, width, height, channels, s):
    """The C interface's plain bitmap file for the pixels and settings."""
    (work / "pixels.raw").write_bytes(raw)
    out = work / "c.icn"
    if out.exists():
        out.unlink()
    r = subprocess.run([bins["picture"], "pixels.raw", str(width), str(height), str(channels),
                        str(s["width"]), str(s["height"]), str(s["threshold"]), s["dither"],
                        str(int(s["invert"])), "c.icn"], cwd=work, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError(f"picture: {r.returncode} {r.stdout!r} {r.stderr!r}")
    return out.read_bytes()


def bits_of(bitmap):
    """Rows of 0 and 1 of a plain bitmap file with its header."""
    width, height = bitmap[4] | bitmap[5] << 8, bitmap[6] | bitmap[7] << 8
    bpr = (width + 7) // 8
    return [[bitmap[8 + y * bpr + x // 8] >> (7 - x % 8) & 1 for x in range(width)] for y in range(height)]


def read_cases(path):
    """tests/pictures/cases.txt, whose format its top states."""
    cases, c = [], None
    for line in path.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        key, _, rest = line.partition(" ")
        rest = rest.strip()
        if key == "case":
            c = {"name": rest, "pixels": [], "bits": []}
        elif key == "picture":
            c["width"], c["height"], c["channels"] = map(int, rest.split())
        elif key == "settings":
            kv = dict(item.split("=") for item in rest.split())
            c["settings"] = {"width": int(kv["width"]), "height": int(kv["height"]),
                             "threshold": int(kv["threshold"]), "dither": kv["dither"],
                             "invert": kv["invert"] == "1"}
        elif key == "pixels":
            c["pixels"] += map(int, rest.split())
        elif key == "output":
            c["output"] = tuple(map(int, rest.split()))
        elif key == "bits":
            c["bits"].append([int(ch) for ch in rest])
        elif key == "error":
            c["error"] = rest
        elif key == "end":
            cases.append(c)
        else:
            raise ValueError(f"cases.txt: no line called {key}")
    return cases


def case_table(driver, work):
    """The shared table in the page: each case that the page's settings
    can say (an output height by the aspect, a threshold and a width the
    page takes) as a PNG of its picture's channels (L, LA, RGB, RGBA),
    opened and set as a user sets it; its result the table's bits."""
    from PIL import Image
    cases = read_cases(Path(__file__).resolve().parents[1] / "pictures" / "cases.txt")
    mode = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}
    tried, differ, other = 0, [], []
    for c in cases:
        s = c["settings"]
        if "error" in c or s["height"] != 0:
            other.append(c["name"])
            continue
        name = f"table-{c['name']}.png"
        Image.frombytes(mode[c["channels"]], (c["width"], c["height"]), bytes(c["pixels"])).save(work / name)
        open_files(driver, [work / name])
        select(driver, name)
        settled = set_picture(driver, s["threshold"], s["dither"], s["invert"], False, s["width"])
        got = result_bits(driver)[0]
        tried += 1
        if not settled or got != c["bits"]:
            differ.append(f"{c['name']}: settled {settled}, {got} for {c['bits']}")
        driver.find_element(By.CSS_SELECTOR, f"#file-list button[aria-label^='Close {name}']").click()
    print(f"   the table: {tried} cases in the page; not page settings (a refusal or a height given): {', '.join(other)}")
    check(f"the table's pictures as PNG files: the table's bits for each of the {tried} cases the page can set",
          tried >= 25 and not differ, "; ".join(differ[:5]))


def case_alpha(driver, work, downloads, bins):
    """A semi-transparent PNG (alpha steps, strong colours) under every
    dithering, at its size and at a width that does not divide it: the
    result and the plain bitmap downloaded are the C call's bits for the
    pixels the file holds (Node is held to the same, tests/npm/picture.test.mjs)."""
    alpha_picture.write(str(work / "alpha"))
    raw = (work / "alpha.rgba").read_bytes()
    w, h = alpha_picture.WIDTH, alpha_picture.HEIGHT
    open_files(driver, [work / "alpha.png"])
    select(driver, "alpha.png")
    for s in alpha_picture.SETTINGS:
        label = f"alpha.png {s['dither']}, threshold {s['threshold']}, width {s['width'] or 'the picture'}s{', inverted' if s['invert'] else ''}"
        want = c_picture(bins, work, raw, w, h, 4, s)
        settled = set_picture(driver, s["threshold"], s["dither"], s["invert"], False, s["width"])
        got = result_bits(driver)[0]
        icn = download(driver, downloads, "picture-icn", "alpha.ICN")
        wrong = sum(a != b for r, q in zip(got, bits_of(want)) for a, b in zip(r, q))
        check(f"{label}: the C call's bits on the canvas and in the download",
              settled and got == bits_of(want) and icn == want,
              f"settled {settled}, {wrong} pixels differ, download {len(icn) if icn else None} vs {len(want)} bytes")
    exact = driver.execute_script("const n = document.getElementById('picture-read'); return [n.dataset.exact, n.hidden]")
    check("alpha.png: read through WebGL, no note of rounded pixels", exact == ["true", True], str(exact))


def case_tiles(driver, work, downloads, bins):
    """A picture larger than one WebGL tile (4096 x 4096) each way, read a
    tile at a time: its plain bitmap is the C call's for the pixels the file
    holds, every tile's rows in their place."""
    import numpy
    from PIL import Image
    size = 4099
    y, x = numpy.mgrid[0:size, 0:size]
    rgba = numpy.stack([(x * 7 + y) % 256, (y * 5) % 256, (x ^ y) % 256, (x + 3 * y) % 256], axis=-1)
    raw = rgba.astype(numpy.uint8).tobytes()
    Image.frombytes("RGBA", (size, size), raw).save(work / "tiles.png", compress_level=1)
    open_files(driver, [work / "tiles.png"])
    select(driver, "tiles.png")
    s = {"width": 0, "height": 0, "threshold": 140, "dither": "floyd-steinberg", "invert": False}
    settled = set_picture(driver, 140, "floyd-steinberg", False, False)
    want = c_picture(bins, work, raw, size, size, 4, s)
    got = download(driver, downloads, "picture-icn", "tiles.ICN")
    check(f"tiles.png, {size} x {size}: four tiles, the C call's plain bitmap",
          settled and got == want, f"settled {settled}, {len(got) if got else None} vs {len(want)} bytes")
    driver.find_element(By.CSS_SELECTOR, "#file-list button[aria-label^='Close tiles.png']").click()


def case_orientation(driver, work, downloads, bins):
    """A PNG stored turned, as a camera stores a picture taken upright, with
    EXIF orientation 6 (to be shown turned 90 degrees clockwise): the browser
    decodes it upright, and the page's bits are the C call's for the upright
    picture's pixels, the bits that rasttools.from_picture and rastpicture
    give for the same file (python/tests/test_picture_path.py)."""
    import numpy
    from PIL import Image
    rng = numpy.random.default_rng(6)
    upright = rng.integers(0, 256, (40, 20, 3), dtype=numpy.uint8)
    exif = Image.Exif()
    exif[0x0112] = 6
    Image.fromarray(upright).transpose(Image.Transpose.ROTATE_90).save(
        work / "turned.png", exif=exif.tobytes())
    open_files(driver, [work / "turned.png"])
    select(driver, "turned.png")
    wait_for(driver, "return !document.getElementById('picture').hidden"
             " && document.getElementById('status').textContent.includes(' pixels')")
    told = status(driver)
    check("turned.png, stored 40 x 20 with orientation 6: shown upright, 20 x 40",
          "20 x 40 pixels" in told, repr(told))
    for s in ({"width": 0, "height": 0, "threshold": 128, "dither": "none", "invert": False},
              {"width": 13, "height": 0, "threshold": 140, "dither": "floyd-steinberg", "invert": False}):
        want = c_picture(bins, work, upright.tobytes(), 20, 40, 3, s)
        settled = set_picture(driver, s["threshold"], s["dither"], s["invert"], False, s["width"])
        got = result_bits(driver)[0]
        icn = download(driver, downloads, "picture-icn", "turned.ICN")
        check(f"turned.png {s['dither']} at {s['threshold']}, width {s['width'] or 'as the picture'}:"
              " the upright picture's bits (the C call's) on the canvas and in the download",
              settled and got == bits_of(want) and icn == want,
              f"settled {settled}, {len(got)} x {len(got[0]) if got else 0} rows,"
              f" download {len(icn) if icn else None} vs {len(want)} bytes")
    driver.find_element(By.CSS_SELECTOR, "#file-list button[aria-label^='Close turned.png']").click()


def make_photo(work):
    """A 1600 x 960 picture, as from a camera, for a 2-inch label."""
    from PIL import Image, ImageDraw
    photo = Image.new("RGB", (1600, 960))
    d = ImageDraw.Draw(photo)
    for y in range(0, 960, 4):
        d.rectangle([0, y, 1599, y + 3], fill=(y * 255 // 960, 120, 255 - y * 255 // 960))
    d.ellipse([300, 150, 1300, 850], fill=(240, 200, 40))
    d.rectangle([600, 380, 1000, 580], fill=(20, 20, 60))
    photo.save(work / "photo.png")
    return photo.tobytes()


def frame_state(driver):
    return driver.execute_script("""
        const out = {};
        for (const id of ['picture-canvas', 'result-canvas']) {
          const c = document.getElementById(id), r = c.getBoundingClientRect(), f = c.parentElement;
          out[id] = {w: c.width, h: c.height, shownW: r.width, shownH: r.height,
                     scrolls: f.scrollWidth > f.clientWidth};
        }
        out.room = document.getElementById('picture').clientWidth;
        out.zoom = document.getElementById('picture-zoom').textContent;
        out.size = document.getElementById('fit-size').textContent;
        return out;""")


def case_walk(work, downloads, url, bins):
    """docs/pictures.md's walk in the page: docs/photo.png at the 384-dot
    preset, Floyd-Steinberg at 128, downloaded as a plain bitmap: the bytes
    whose sha256 docs/pictures.md shows for label.icn. In a browser of its
    own, as a reader starts the walk: a fresh page, no file open before."""
    driver = browser(downloads)
    try:
        load(driver, url)
        docs = Path(__file__).resolve().parents[2] / "docs"
        shown = re.search(r"^([0-9a-f]{64})  label\.icn$", (docs / "pictures.md").read_text(), re.M)
        photo = docs / "photo.png"
        open_files(driver, [photo])
        select(driver, photo.name)
        settled = set_picture(driver, 128, "floyd-steinberg", False, False, 384)
        size = driver.execute_script("return document.getElementById('fit-size').textContent")
        icn = download(driver, downloads, "picture-icn", "photo.ICN")
        pcx = download(driver, downloads, "picture-pcx", "photo.PCX")
        digest = hashlib.sha256(icn).hexdigest() if icn else None
        packed = None
        if icn:
            (work / "walk.icn").write_bytes(icn)
            program(bins, "rastpack", ["walk.icn", "walk.pcx"], work)
            packed = (work / "walk.pcx").read_bytes()
        check("docs/pictures.md's walk in the page: photo.png at 384 dots, Floyd-Steinberg, label.icn's sha256,"
              " the PCX download rastpack's bytes for it",
              shown and settled and size == "384 x 230 dots, 48.0 x 28.8 mm at 203 dpi"
              and digest == shown.group(1) and pcx is not None and pcx == packed,
              f"{size!r} {digest} {len(pcx) if pcx else None}")
    finally:
        driver.quit()


def case_fit(driver, work, downloads, bins):
    """A photo larger than the view: shown fitted, 1:1 a click away; brought
    to a 384-dot printer by its preset, the C call's bits, downloaded as
    rastpack packs them; other presets and a width in millimetres."""
    raw = make_photo(work)
    open_files(driver, [work / "photo.png"])
    select(driver, "photo.png")
    f = frame_state(driver)["picture-canvas"]
    room = frame_state(driver)["room"]
    check("photo.png, 1600 x 960: shown fitted to the view, its aspect kept",
          f["w"] == 1600 and f["shownW"] <= room and f["shownW"] < 1600
          and abs(f["shownW"] / f["shownH"] - 1600 / 960) < 0.01, str(f))
    s = {"width": 384, "height": 0, "threshold": 128, "dither": "floyd-steinberg", "invert": False}
    settled = set_picture(driver, 128, "floyd-steinberg", False, False, 384)
    want = c_picture(bins, work, raw, 1600, 960, 3, s)
    state = frame_state(driver)
    check("photo.png at the 384-dot preset: 384 x 230 dots, the C call's bits",
          settled and state["result-canvas"]["w"] == 384 and state["result-canvas"]["h"] == 230
          and result_bits(driver)[0] == bits_of(want)
          and state["size"] == "384 x 230 dots, 48.0 x 28.8 mm at 203 dpi", str(state))
    (work / "expected.icn").write_bytes(want)
    program(bins, "rastpack", ["expected.icn", "expected.pcx"], work)
    got = download(driver, downloads, "picture-pcx", "photo.PCX")
    check("photo.png at 384 dots: downloads photo.PCX, rastpack's bytes for the C call's bitmap",
          got == (work / "expected.pcx").read_bytes(), f"{len(got) if got else None} bytes")
    driver.find_element(By.ID, "picture-zoom").click()
    one = frame_state(driver)
    check("photo.png: 1:1 a click away, the picture scrolling in its frame",
          one["picture-canvas"]["shownW"] == 1600 and one["picture-canvas"]["scrolls"]
          and one["result-canvas"]["shownW"] == 384 and one["zoom"] == "Fit to the view", str(one))
    driver.find_element(By.ID, "picture-zoom").click()
    back = frame_state(driver)
    check("photo.png: fitted again a click later", back["picture-canvas"]["shownW"] == f["shownW"]
          and back["zoom"] == "Show 1:1", str(back))
    # The other presets, and millimetres at a dpi: 72 mm at 300 dpi is
    # 850.4 dots, 850.
    sizes = []
    for preset in ("576", "812", "832"):
        Select(driver.find_element(By.ID, "fit")).select_by_value(preset)
        wait_for(driver, f"return document.getElementById('result-canvas').dataset.width === '{preset}'")
        sizes.append((frame_state(driver)["result-canvas"]["w"], frame_state(driver)["result-canvas"]["h"]))
    Select(driver.find_element(By.ID, "fit")).select_by_value("mm")
    Select(driver.find_element(By.ID, "fit-dpi")).select_by_value("300")
    driver.find_element(By.ID, "fit-mm").send_keys("72")
    mm = wait_for(driver, "return document.getElementById('result-canvas').dataset.width === '850'")
    state = frame_state(driver)
    check("photo.png: 576, 812 and 832 dots by the aspect; 72 mm at 300 dpi is 850 dots",
          sizes == [(576, 346), (812, 487), (832, 499)] and mm and state["result-canvas"]["w"] == 850
          and state["size"] == "850 x 510 dots, 72.0 x 43.2 mm at 300 dpi", f"{sizes} {state}")
    # A width no plain bitmap holds: the library's sentence, no download.
    Select(driver.find_element(By.ID, "fit")).select_by_value("dots")
    field = driver.find_element(By.ID, "fit-dots")
    field.send_keys(Keys.CONTROL + "a")
    field.send_keys("70000")
    problem = wait_for(driver, "const p = document.getElementById('picture-problem');"
                       " return !p.hidden && p.textContent")
    check("photo.png at 70000 dots: the library's refusal in its words, nothing to download",
          problem == "photo.png: width 70000 is out of range (1 to 65535)."
          and not driver.find_element(By.ID, "picture-pcx").is_enabled(), str(problem))
    Select(driver.find_element(By.ID, "fit")).select_by_value("picture")


def case_no_webgl(work, downloads, url, bins):
    """A browser that gives the page no WebGL: the page says what that
    changes; an opaque picture still gives the C call's bits."""
    driver = browser(downloads, extra=("--disable-webgl", "--disable-3d-apis"))
    try:
        load(driver, url)
        open_files(driver, [work / "alpha.png", work / "photo.png"])
        select(driver, "alpha.png")
        note = driver.execute_script("const n = document.getElementById('picture-read');"
                                     " return [n.dataset.exact, n.textContent]")
        check("no WebGL: the page says the partly transparent pixels are rounded",
              note[0] == "false" and "no WebGL" in note[1] and "premultiplied" in note[1]
              and visible(driver, "picture-read"), str(note))
        raw = (work / "alpha.rgba").read_bytes()
        s = {"width": 0, "height": 0, "threshold": 140, "dither": "floyd-steinberg", "invert": False}
        set_picture(driver, 140, "floyd-steinberg", False, False)
        want = bits_of(c_picture(bins, work, raw, alpha_picture.WIDTH, alpha_picture.HEIGHT, 4, s))
        wrong = sum(a != b for r, q in zip(result_bits(driver)[0], want) for a, b in zip(r, q))
        print(f"   no WebGL: alpha.png at 140, Floyd-Steinberg: {wrong} of {len(want) * len(want[0])} bits differ")
        select(driver, "photo.png")
        s = {"width": 384, "height": 0, "threshold": 128, "dither": "bayer8", "invert": False}
        settled = set_picture(driver, 128, "bayer8", False, False, 384)
        want = bits_of(c_picture(bins, work, make_photo(work), 1600, 960, 3, s))
        check("no WebGL: an opaque picture still gives the C call's bits", settled and result_bits(driver)[0] == want)
    finally:
        driver.quit()


def status(driver):
    return driver.execute_script("return document.getElementById('status').textContent")


def visible(driver, element_id):
    return driver.execute_script(
        "const e = document.getElementById(arguments[0]); return e.getClientRects().length > 0",
        element_id)


def case_foreign(driver, work, bins):
    """A picture seen as a file: named as such, nothing drawn or offered as
    a plain bitmap, the picture route offered; a file that only looks like
    one is shown as a file."""
    select(driver, "logo.png")
    driver.find_element(By.ID, "picture-bytes").click()
    text = driver.execute_script("return document.getElementById('foreign').textContent")
    expected = program(bins, "rastinfo", ["logo.png"], work).stdout.decode()
    check("a PNG as a file: named as a PNG picture, its report rastinfo's, no plain bitmap conversion",
          visible(driver, "foreign") and "logo.png is a PNG picture, not a PCX or plain bitmap file" in text
          and report(driver) == expected and not visible(driver, "pack") and not visible(driver, "crop")
          and not visible(driver, "convert-heading") and visible(driver, "to-picture"),
          f"{text!r} {report(driver)!r}")
    driver.find_element(By.ID, "to-picture").click()
    check("a PNG as a file: the picture route offered and taken",
          visible(driver, "picture") and not visible(driver, "foreign") and not visible(driver, "canvas"))
    open_files(driver, [work / "fake.png"])
    wait_for(driver, "return !document.getElementById('error').hidden")
    check("a file that only begins like a PNG: the browser's refusal said, shown as a file",
          "fake.png: the browser cannot decode this PNG picture. It is shown as a file." in error(driver)
          and visible(driver, "canvas") and report(driver).startswith("file: fake.png\n"), error(driver))


def case_status(driver, work, downloads, bins):
    """The status line and the verdict: always about the file selected, the
    verdict at the top of the report."""
    bad = []
    for name in ("sample.icn", "damaged.pcx", "logo.png", "tall.pcx", "scan.pbm", "sample.icn"):
        select(driver, name)
        if not status(driver).startswith(name + ": "):
            bad.append(f"{name}: {status(driver)}")
    select(driver, "sample.icn")
    download(driver, downloads, "pack", "sample.PCX")
    packed = status(driver)
    select(driver, "tall.pcx")
    bad += ["picture route shown with a PCX file"] if visible(driver, "picture") else []
    check("the status line is about the file selected, after a conversion of another too",
          not bad and packed.startswith("Packed sample.icn") and status(driver).startswith("tall.pcx: PCX file"),
          f"{bad} {packed!r} {status(driver)!r}")
    wrong = []
    for name in ("damaged.pcx", "tall.pcx", "cut.pcx", "short.icn"):
        select(driver, name)
        line = program(bins, "rastinfo", [name], work).stdout.decode().rstrip("\n").split("\n")[-1]
        got = driver.execute_script(
            "const v = document.getElementById('verdict'), r = document.getElementById('report');"
            "return [v.textContent, v.getBoundingClientRect().bottom <= r.getBoundingClientRect().top]")
        if got != ["Verdict: " + line[len("verdict: "):], True]:
            wrong.append(f"{name}: {got} for {line!r}")
    check("the verdict stands at the top of the report, as rastinfo gives it", not wrong, str(wrong))
    # Every mark in the file list (consistent, a problem, a picture) stands in
    # the legend under it, with the same symbol.
    marks = driver.execute_script(r"""
        const symbol = (e, where) => getComputedStyle(e, where).content.replace(/["\s]/g, '');
        const legend = document.getElementById('file-marks');
        return [...document.querySelectorAll('#file-list button[class^="mark-"]')].map((b) => {
          const entry = legend && legend.querySelector('.' + b.className);
          return [b.className, symbol(b, '::after'), entry ? symbol(entry, '::before') : '',
                  entry ? entry.getClientRects().length > 0 : false];
        });""")
    kinds = {m[0] for m in marks}
    check("the file list's marks, each explained in the legend under the list",
          kinds == {"mark-ok", "mark-bad", "mark-picture"}
          and all(after and after == before and shown for _, after, before, shown in marks),
          str(sorted(set(map(tuple, marks)))))


def case_averaged(driver, files, name, width, height, offset):
    """At 1:2 each canvas pixel the grey average of the 2 x 2 image pixels it
    covers (those inside the image), round(255 x white / counted)."""
    select(driver, name)
    Select(driver.find_element(By.ID, "zoom")).select_by_visible_text("1:2 (averaged)")
    driver.find_element(By.ID, "home").click()
    s = canvas_state(driver)
    data = files[name]
    bpr = (width + 7) // 8

    def bit(x, y):
        return data[offset + y * bpr + x // 8] >> (7 - x % 8) & 1

    got = driver.execute_script("""
        const [w, h, ox, oy] = arguments;
        const c = document.getElementById('canvas');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const out = [];
        for (let y = 0; y < h && oy + y < c.height; y++) {
          const row = [];
          for (let x = 0; x < w && ox + x < c.width; x++) {
            const i = ((oy + y) * c.width + ox + x) * 4;
            row.push(d[i] === d[i + 1] && d[i] === d[i + 2] ? d[i] : -1);
          }
          out.push(row);
        }
        return out;""", (width + 1) // 2, (height + 1) // 2, s["x"], s["y"])
    differ = []
    for cy, row in enumerate(got):
        for cx, value in enumerate(row):
            block = [bit(x, y) for y in range(2 * cy, min(2 * cy + 2, height))
                     for x in range(2 * cx, min(2 * cx + 2, width))]
            want = (510 * sum(block) + len(block)) // (2 * len(block))
            if value != want:
                differ.append((cx, cy, value, want))
    greys = {v for row in got for v in row}
    check(f"{name} at 1:2: each canvas pixel the average of the image pixels it covers",
          s["den"] == 2 and got and not differ and {64, 128, 191} & greys,
          f"{len(differ)} differ: {differ[:5]}; zoom {s['num']}/{s['den']}")
    Select(driver.find_element(By.ID, "zoom")).select_by_visible_text("1:1 (pixel for pixel)")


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


def picture_screenshot(url, work, downloads, target):
    """A PNG turned into a PCX file, for the README: a page of its own with
    that one picture, saved in 64 colours to keep it small."""
    from PIL import Image
    driver = browser(downloads, 1000, 640)
    try:
        load(driver, url)
        open_files(driver, [work / "badge.png"])
        set_picture(driver, 140, "floyd-steinberg", False, True)
        got = download(driver, downloads, "picture-pcx", "badge.PCX")
        check("screenshot: badge.png downloaded as badge.PCX", got is not None and got[:1] == b"\x0a")
        driver.execute_script("document.getElementById('status').scrollIntoView()")
        driver.save_screenshot(str(target))
        Image.open(target).convert("RGB").quantize(64).save(target, optimize=True)
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", type=Path)
    parser.add_argument("build", type=Path)
    parser.add_argument("--screenshot", type=Path)
    a = parser.parse_args()
    bins = {p: str((a.build / p / p).resolve()) for p in ("rastpack", "rastcrop", "rastinfo")}
    bins["picture"] = str((a.build / "picture").resolve())
    work = Path(tempfile.mkdtemp())
    downloads = work / "downloads"
    downloads.mkdir()
    files = make_inputs(work, bins)
    pictures = make_pictures(work)
    server = chromium.Server(a.site.resolve())
    report_names = ["sample.icn", "tall.icn", "noheader.raw", "noheader.pcx", "empty.icn", "zero.icn",
                    "short.icn", "sample.pcx", "tall.pcx", "damaged.pcx", "cut.pcx", "notrle.pcx", "short.pcx",
                    "huge.pcx", "padded.pcx"]
    # The served page's own files: those assemble.py put beside index.html.
    own = {"/"} | {"/" + p.name for p in a.site.iterdir() if p.name != "rasttools.html"}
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
            case_pixels(driver, files, "tall.pcx", 200, 300, 8, bits="tall.icn")
            case_averaged(driver, files, "tall.icn", 200, 300, 8)
            open_files(driver, [work / "wide.pcx"])
            case_every_row(driver, files, 400, 240, "wide.pcx")
            case_overlay(driver, files, "tall.pcx")
            case_overlay(driver, files, "damaged.pcx", bad_band=1)
            case_errors(driver, work, downloads)
            case_huge(driver, work, bins)
            case_drop(driver, files)
            for name in ("logo.png", "photo.jpg", "scan.pbm") if label == "served" else ("logo.png",):
                case_picture(driver, work, downloads, bins, pictures, name)
            if label == "served":
                case_picture(driver, work, downloads, bins, pictures, "plain.pbm")
                for name in ("photo.gif", "photo.bmp", "photo.webp"):
                    case_picture(driver, work, downloads, bins, pictures, name, PICTURE_SETTINGS[2:4])
                case_table(driver, work)
                case_alpha(driver, work, downloads, bins)
                case_orientation(driver, work, downloads, bins)
                case_tiles(driver, work, downloads, bins)
                case_fit(driver, work, downloads, bins)
                case_foreign(driver, work, bins)
                case_status(driver, work, downloads, bins)
                case_keyboard(driver)
                case_phone(driver)
                if a.screenshot:
                    driver.set_window_size(1280, 1000)
                    select(driver, "damaged.pcx")
                    driver.find_element(By.ID, "home").click()
                    driver.execute_script("window.scrollTo(0, 0)")
                    a.screenshot.parent.mkdir(parents=True, exist_ok=True)
                    driver.save_screenshot(str(a.screenshot))
                    picture_screenshot(server.url + "index.html", work, downloads,
                                       a.screenshot.with_name("picture.png"))
                case_close(driver)
            urls = requests_made(driver)
            if label == "served":
                foreign = [u for u in urls if not (u.startswith(server.url) and
                           "/" + u[len(server.url):] in own) and not u.startswith(("blob:", "data:"))]
                served = [p for p in server.paths() if p not in own]
                check("served: no request but the page's own files",
                      not foreign and not served and "/rasttools-core.wasm" in server.paths(),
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
    print("== the photo walk")
    try:
        case_walk(work, downloads, server.url + "index.html", bins)
    except Exception:
        check("the photo walk: ran to the end", False, traceback.format_exc())
    print("== no WebGL")
    try:
        case_no_webgl(work, downloads, server.url + "index.html", bins)
    except Exception:
        check("no WebGL: ran to the end", False, traceback.format_exc())
    server.stop()
    shutil.rmtree(work)
    print(f"browser: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
