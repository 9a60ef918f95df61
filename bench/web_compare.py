#!/usr/bin/python3
"""Pack and crop of the 8 MB benchmark image in the page (its module runs the
WebAssembly SIMD tier) against the native scalar tier, in memory on both
sides; writes its section of bench/results.md. Run by hand (it is no test),
pinned to one processor:

  taskset -c 2 /usr/bin/python3 bench/web_compare.py SITE_DIR BENCH_BUILD [ROUNDS]

SITE_DIR is the assembled page (build-web/web/site), BENCH_BUILD a native
Release build configured with -DRAST_BENCH=ON (for scalar_convert and
rastpack). The page's figure is what it shows after a conversion: the time
of the codec call alone (performance.now() around it), without reading the
file or offering the download; scalar_convert times the same call with the
scalar tier (the last of four calls in one process). The two alternate, page then native, for every round; the
first two rounds warm up and are not counted.
"""

import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "web"))
import browser_test as bt  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

MARK = "## In the page (WebAssembly) against the native scalar tier"


def page_ms(driver, button):
    driver.execute_script("delete document.getElementById('status').dataset.ms")
    driver.find_element(By.ID, button).click()
    value = bt.wait_for(driver, "return document.getElementById('status').dataset.ms", 60)
    if value is None:
        sys.exit("the page gave no time: " + bt.error(driver))
    return float(value)


def native_ms(tool, mode, path):
    out = subprocess.run([tool, mode, str(path)], capture_output=True, check=True, text=True)
    return float(out.stdout.split()[0])


def main():
    site, build = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    work = Path(tempfile.mkdtemp())
    root = Path(__file__).resolve().parents[1]
    subprocess.run([sys.executable, str(root / "bench" / "make_images.py"), str(work)], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([str(build / "rastpack" / "rastpack"), "mixed.icn", "mixed.pcx"], cwd=work,
                   check=True)
    tool = str(build / "bench" / "scalar_convert")
    server = bt.Server(site)
    driver = bt.browser(work)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "deny"})
    times = {k: [] for k in ("page pack", "native pack", "page crop", "native crop")}
    try:
        if not bt.load(driver, server.url + "index.html"):
            sys.exit("the page did not load")
        bt.open_files(driver, [work / "mixed.icn", work / "mixed.pcx"])
        for r in range(rounds):
            bt.select(driver, "mixed.icn")
            a = page_ms(driver, "pack")
            b = native_ms(tool, "pack", work / "mixed.icn")
            bt.select(driver, "mixed.pcx")
            c = page_ms(driver, "crop")
            d = native_ms(tool, "crop", work / "mixed.pcx")
            if r >= 2:
                for k, v in zip(times, (a, b, c, d)):
                    times[k].append(v)
        version = driver.capabilities.get("browserVersion", "?")
    finally:
        driver.quit()
        server.stop()
    med = {k: statistics.median(v) for k, v in times.items()}
    size = (work / "mixed.icn").stat().st_size
    emcc = re.search(r"\d+\.\d+\.\d+", subprocess.run(["emcc", "--version"], capture_output=True,
                                                   text=True).stdout).group(0)
    lines = [
        MARK,
        "",
        f"From one run of `bench/web_compare.py` ({time.strftime('%Y-%m-%d')}), pinned to one "
        f"processor: the mixed 2032 x 32767 image ({size} bytes), {len(times['page pack'])} rounds "
        "after two of warm-up, the page and the native call in turn. The page: Chromium "
        f"{version} (headless), the library built by emscripten {emcc} at -O3 with the engine's own "
        "exceptions, its WebAssembly SIMD tier (the 16-byte algorithm of the SSSE3 tier); the "
        "time of the codec call alone. Native: `scalar_convert`, the same call with the scalar "
        "tier (g++ -O3), the last of four in one process. Both in memory, each writing into "
        "memory already touched by an earlier call.",
        "",
        "| conversion | page median ms | native scalar median ms | page / native |",
        "|---|---|---|---|",
    ]
    for op in ("pack", "crop"):
        p, n = med[f"page {op}"], med[f"native {op}"]
        lines.append(f"| {op} | {p:.1f} | {n:.1f} | {p / n:.2f} |")
    lines += ["", "Every round (ms): " + "; ".join(
        f"{k} {', '.join(f'{v:.1f}' for v in vs)}" for k, vs in times.items()), ""]
    section = "\n".join(lines)
    print(section)
    results = root / "bench" / "results.md"
    # Only this section is replaced: what follows it (the next heading of
    # level 1 or 2 on) stays as it was.
    head, mark, tail = results.read_text().partition(MARK)
    rest = re.search(r"^#{1,2} .*", tail, re.M) if mark else None
    text = head.rstrip("\n") + "\n\n" + section
    if rest:
        text += "\n" + tail[rest.start():]
    results.write_text(text)


if __name__ == "__main__":
    main()
