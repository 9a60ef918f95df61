#!/usr/bin/env python3
"""Turns bench/compare.sh's measurements into a Markdown report and the
chart's data: report.py JSON_DIR OUT.md"""

import json
import os
import sys

LABELS = {
    "small": "640 x 200, mixed",
    "mixed": "2032 x 32767, mixed text and dithering",
    "random": "2032 x 32767, random",
    "blank": "2032 x 32767, blank",
    "odd": "2023 x 32767 (253 bytes a row), mixed",
    "square": "8192 x 8192, mixed",
}


def medians(path):
    with open(path) as f:
        return {r["command"]: r["median"] * 1000 for r in json.load(f)["results"]}


def main():
    src, out = sys.argv[1], sys.argv[2]
    groups = {}
    for name in sorted(os.listdir(src)):
        if name.endswith(".json"):
            groups[name[:-5]] = medians(os.path.join(src, name))
    lines = ["# Benchmark results", "",
             "Whole-process medians from `bench/compare.sh` (hyperfine), one run on one machine.", ""]
    checks = []
    for img in LABELS:
        for kind, ours in (("pack", "rastpack"), ("unpack", "rastcrop")):
            g = groups.get(f"{kind}-{img}")
            if not g:
                continue
            lines += [f"## {kind} {LABELS[img]}", "",
                      f"| command | median ms | vs {ours} | vs cat |", "|---|---|---|---|"]
            for cmd, ms in sorted(g.items(), key=lambda kv: kv[1]):
                lines.append(f"| {cmd} | {ms:.1f} | {ms / g[ours]:.2f} | {ms / g['cat']:.2f} |")
            lines.append("")
            peers = [g[p] for p in ("netpbm", "Pillow", "ImageMagick") if p in g]
            if img == "small":
                checks.append((f"{ours} 640 x 200: time / /bin/true", g[ours] / g["/bin/true"], 1.5))
                checks.append((f"{ours} 640 x 200: time / netpbm", g[ours] / g["netpbm"], 1.0))
            if img == "mixed" and peers:
                checks.append((f"{ours}: fastest peer's time / ours", min(peers) / g[ours], 15.0,
                               "at least"))
            if img == "mixed":
                limit = 1.0 if kind == "pack" else 1.5
                checks.append((f"{ours} mixed: time / cat", g[ours] / g["cat"], limit))
            if img == "random" and kind == "pack":
                checks.append((f"{ours} random: time / cat", g[ours] / g["cat"], 1.5))

    with open(os.path.join(src, "rss.txt")) as f:
        rss = [line.split() for line in f if line.strip()]
    lines += ["## Peak resident memory", "", "| program | image | KiB |", "|---|---|---|"]
    for prog, img, kib in rss:
        lines.append(f"| {prog} | {img} | {kib} |")
        if prog in ("rastpack", "rastcrop"):
            checks.append((f"{prog} {img}: peak memory in MiB", int(kib) / 1024, 2.0))
    lines.append("")

    with open(os.path.join(src, "instructions.txt")) as f:
        ins = [line.split() for line in f if line.strip()]
    lines += ["## Instructions per input byte (callgrind)", "",
              "| part | content | instructions | input bytes | per byte |", "|---|---|---|---|---|"]
    for part, img, count, size in ins:
        per = int(count) / int(size)
        lines.append(f"| {part} | {img} | {int(count):,} | {int(size):,} | {per:.2f} |")
        if img == "mixed":
            checks.append((f"{part}: instructions a byte on mixed content", per, 8.0))
    lines.append("")

    lines += ["## Targets", "", "| target | measured | limit | met |", "|---|---|---|---|"]
    for check in checks:
        name, value, limit = check[:3]
        at_least = len(check) == 4
        met = value >= limit if at_least else value <= limit
        bound = f"at least {limit:g}" if at_least else f"at most {limit:g}"
        lines.append(f"| {name} | {value:.2f} | {bound} | {'yes' if met else 'no'} |")
    lines.append("")
    text = "\n".join(lines)
    with open(out, "w") as f:
        f.write(text)
    print(text)

    # Chart data: the large mixed image, packing and unpacking, per tool.
    with open(os.path.join(src, "chart.dat"), "w") as f:
        pack, unpack = groups.get("pack-mixed", {}), groups.get("unpack-mixed", {})
        for tool, ours in (("ours", None), ("cat", "cat"), ("netpbm", "netpbm"),
                           ("Pillow", "Pillow"), ("ImageMagick", "ImageMagick")):
            p = pack.get("rastpack") if tool == "ours" else pack.get(ours)
            u = unpack.get("rastcrop") if tool == "ours" else unpack.get(ours)
            if p and u:
                label = "rastpack/rastcrop" if tool == "ours" else tool
                f.write(f'"{label}" {p:.2f} {u:.2f}\n')


if __name__ == "__main__":
    main()
