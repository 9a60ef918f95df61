#!/usr/bin/env python3
"""Turns bench/compare.sh's measurements into a Markdown report and the
chart's data: report.py JSON_DIR OUT.md

A rerun replaces every section that this script writes in OUT.md and keeps
the others (the page's from bench/web_compare.py, those written by hand)
once each, after its own.

report.py --ratios RATIOS.TXT and report.py --against AGAINST.TXT print the
tables of compare.sh --ratios and --against alone."""

import json
import os
import re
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


# In-memory targets, as multiples of memcpy of the same bytes: (tier, part,
# limit). AVX-512 is judged only where the machine has it.
MICRO_TARGETS = [("avx512", "encode", 4.0), ("avx512", "decode", 6.0),
                 ("avx2", "encode", 12.0), ("avx2", "decode", 12.0)]


def micro_section(path, checks):
    """The table of ns per image byte per tier and content, with the ratio
    to memcpy of the same bytes in the same run."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    ns = {r["name"]: r["ns_per_byte"] for r in runs if "ns_per_byte" in r}
    memcpy = ns["memcpy"]
    tiers = []
    for name in ns:
        if name.count("/") == 2 and name.split("/")[1] not in tiers:
            tiers.append(name.split("/")[1])
    contents = ["mixed", "random", "blank", "padded"]
    lines = ["## In memory, each tier (ns per image byte; x memcpy)", "",
             f"`memcpy` of the same bytes: {memcpy:.3f} ns a byte. Images of 2032 x 4096 pixels "
             "(about 1 MiB): mixed (text and dithering), random, blank; padded is mixed with "
             "2023-pixel rows in scan lines of 254 bytes.", "",
             "| tier | " + " | ".join(f"pack {c}" for c in contents[:3]) + " | " +
             " | ".join(f"crop {c}" for c in contents) + " |",
             "|---" * 8 + "|"]
    for tier in tiers:
        cells = []
        for part, cs in (("encode", contents[:3]), ("decode", contents)):
            for c in cs:
                v = ns.get(f"{part}/{tier}/{c}")
                cells.append(f"{v:.3f} ({v / memcpy:.0f} x)" if v else "-")
        lines.append(f"| {tier} | " + " | ".join(cells) + " |")
    lines.append("")
    for tier, part, limit in MICRO_TARGETS:
        for c in ("mixed", "random"):
            v = ns.get(f"{part}/{tier}/{c}")
            label = f"{tier} {'encoder' if part == 'encode' else 'decoder'} {c}: x memcpy"
            checks.append((label, v / memcpy if v else None, limit))
    return lines


RATIO_IMAGES = ["mixed", "text", "random", "small"]


def read_pairs(path):
    """compare.sh's ratios.txt or against.txt: what was measured where and
    when, then per run (one or many processors, program, image) pair_timer's
    figures, and the peak memory of the large runs in KiB (two of them, this
    build's and the other's, in against.txt)."""
    data = {"info": {}, "cpus": {}, "time": {}, "dd": {}, "rss": {}, "notes": []}
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "cpus":
                data["cpus"][w[1]] = (int(w[2]), w[3])
            elif w[0] in ("time", "dd"):
                figures = dict(zip(w[4::2], (float(v) for v in w[5::2])))
                data[w[0]][tuple(w[1:4])] = figures
            elif w[0] == "rss":
                data["rss"][tuple(w[1:4])] = [int(v) for v in w[4:]]
            elif w[0] == "note:":
                data["notes"].append(line.strip())
            else:
                data["info"][w[0]] = " ".join(w[1:])
    return data


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def ratio_cell(t):
    return f"{t['ratio']:.2f} ({t['q1']:.2f}-{t['q3']:.2f})" if t else "-"


def measured_where(d):
    i = d["info"]
    commit = i.get("commit", "?")
    if i.get("programs", commit) != commit:
        commit += f" (library and programs as of {i['programs']})"
    return (f"Measured {i.get('date', '?')} on commit {commit}, load average "
            f"{i.get('load', '?')} at the start; one processor: {d['cpus']['one'][1]}, "
            f"{d['cpus']['many'][0]} processors: {d['cpus']['many'][1]}.")


def ms_cell(t):
    return f"{t['a_ms']:.1f} / {t['b_ms']:.1f}" if t else "-"


def ratio_lines(d, checks=None):
    """The tables of ratios.txt: each program against its exact floor and
    against dd, on one and on many processors, the median of the pair-by-pair
    ratios with their quartiles and the medians in ms, then the peak memory."""
    where = d["info"].get("where", "").split()
    lines = ["Each program and its floor in turn (A B A B ...), pinned with taskset, the median",
             "of the pair-by-pair ratios (quartiles in brackets) on 33 MB images (4064 x 65535).",
             "The exact floor (`bench/exact_floor`) reads exactly the program's input in blocks",
             "of 256 KiB and writes exactly as many bytes as the program writes for it, into a",
             "temporary file beside the output renamed over it, as the programs replace their",
             "output. `dd bs=256K` of rastpack's input or rastcrop's output into a file it",
             "truncates is the second column only: it writes the input's size for rastpack",
             "and replaces nothing. The 640 x 200 run is held against `/bin/true` and against its",
             "exact floor. "
             + measured_where(d)
             + (f" Files on {where[0]} ({where[1]})." if len(where) == 2 else ""), ""]
    for label in ("one", "many"):
        n = d["cpus"][label][0]
        title = "one processor" if label == "one" else f"{n} processors"
        lines += [f"### {title}", "",
                  "| program | image | ÷ exact floor | ÷ dd | ms: program / exact floor | "
                  "ms: program / dd |", "|---" * 6 + "|"]
        for prog in ("rastpack", "rastcrop"):
            for img in RATIO_IMAGES[:3]:
                t = d["time"].get((label, prog, img))
                dd = d["dd"].get((label, prog, img))
                if not t and not dd:
                    continue
                lines.append(f"| {prog} | {img} | {ratio_cell(t)} | {ratio_cell(dd)} | "
                             f"{ms_cell(t)} | {ms_cell(dd)} |")
                if checks is not None and t and label == "many":
                    limit = 1.2 if prog == "rastcrop" or img == "random" else 1.0
                    checks.append((f"{prog} {img}, {title}: time / exact floor", t["ratio"],
                                   limit))
        lines += ["", "| program | 640 x 200 ÷ /bin/true | ÷ its exact floor | "
                  "ms: program / /bin/true | ms: program / exact floor | "
                  "peak memory (33 MB images) |", "|---" * 6 + "|"]
        for prog in ("rastpack", "rastcrop"):
            t = d["time"].get((label, prog, "small"))
            f = d["time"].get((label, prog, "small_floor"))
            peak = max((v[0] for (l, p, _), v in d["rss"].items() if l == label and p == prog),
                       default=0)
            lines.append(f"| {prog} | {ratio_cell(t)} | {ratio_cell(f)} | {ms_cell(t)} | "
                         f"{ms_cell(f)} | {mib(peak)} |")
            if checks is not None and t:
                checks.append((f"{prog} 640 x 200, {title}: time / /bin/true", t["ratio"], 1.3))
            if checks is not None:
                checks.append((f"{prog}, {title}: peak memory in MiB", peak / 1024,
                               2.0 if label == "one" else 8.0))
        lines.append("")
    return lines


def against_lines(d):
    """The table of against.txt: this build's programs against the other's."""
    lines = [f"This build (A) against {d['info'].get('other', '?')} (B), the same program in turn "
             "(A B A B ...), pinned with taskset: the median of the pair-by-pair ratios A / B "
             "(quartiles in brackets); below 1 is faster. " + measured_where(d), ""]
    lines += d["notes"]
    lines += ["| | mixed | text | random | 640 x 200 | peak memory A / B |", "|---" * 6 + "|"]
    for label in ("one", "many"):
        title = "one processor" if label == "one" else f"{d['cpus'][label][0]} processors"
        for prog in ("rastpack", "rastcrop"):
            cells = [ratio_cell(d["time"].get((label, prog, img))) for img in RATIO_IMAGES]
            peaks = [v for (l, p, _), v in d["rss"].items() if l == label and p == prog]
            peak = (f"{mib(max(v[0] for v in peaks))} / {mib(max(v[1] for v in peaks))}"
                    if peaks else "-")
            lines.append(f"| {prog}, {title} | " + " | ".join(cells) + f" | {peak} |")
    return lines + [""]


# The headings this script writes (the title and every "## " section of
# main()), whatever was measured: an old section under one of them is
# replaced, never kept, even when this run has no figures for it.
GENERATED = re.compile(r"# Benchmark results|## (In memory, each tier|Whole process, pair by pair"
                       r"|(pack|unpack) |Peak resident memory|Instructions per input byte|Targets)")


def sections(text):
    """TEXT cut before each heading of level 1 or 2: (heading, section)
    pairs, the section with its heading and its text up to the next one
    (what comes before the first heading has the heading "")."""
    parts, fenced = [["", ""]], False
    for line in text.splitlines(keepends=True):
        if line.startswith("```"):
            fenced = not fenced
        if not fenced and re.match(r"#{1,2} ", line):
            parts.append([line.rstrip("\n"), ""])
        parts[-1][1] += line
    return [tuple(p) for p in parts if p[1]]


def kept_sections(old, new):
    """The sections of OLD, the file as it was, that this script does not
    write, each once (the last of equal headings) and in their order: the
    page's (bench/web_compare.py) and those written by hand, such as the
    tables of compare.sh --ratios and --against of other runs. What the
    script writes (in NEW, or under a heading it writes) goes, so that a
    rerun replaces every figure of its own and nothing piles up."""
    ours = {h for h, _ in sections(new)}
    found = {}
    for heading, part in sections(old):
        if heading in ours or GENERATED.match(heading) or not part.strip():
            continue
        found.pop(heading, None)
        found[heading] = part.strip("\n") + "\n"
    return list(found.values())


def main():
    if sys.argv[1] in ("--ratios", "--against"):
        d = read_pairs(sys.argv[2])
        print("\n".join(ratio_lines(d) if sys.argv[1] == "--ratios" else against_lines(d)))
        return
    src, out = sys.argv[1], sys.argv[2]
    groups = {}
    for name in sorted(os.listdir(src)):
        if name.endswith(".json") and name != "micro.json":
            groups[name[:-5]] = medians(os.path.join(src, name))
    pairs = read_pairs(os.path.join(src, "ratios.txt"))
    lines = ["# Benchmark results", "",
             "From one run of `bench/compare.sh` on one machine: the microbenchmarks of each",
             "processor tier (pinned to the one processor below), the whole-process ratios pair",
             "by pair against the exact floor (and dd), then whole-process medians (hyperfine,",
             "not pinned), where `floor` is `dd bs=256K` of the same bytes into a file opened",
             "with truncation. "
             + measured_where(pairs), ""]
    checks = []
    lines += micro_section(os.path.join(src, "micro.json"), checks)
    lines += ["## Whole process, pair by pair", ""] + ratio_lines(pairs, checks)
    for img in LABELS:
        for kind, ours in (("pack", "rastpack"), ("unpack", "rastcrop")):
            g = groups.get(f"{kind}-{img}")
            if not g:
                continue
            lines += [f"## {kind} {LABELS[img]}", "",
                      f"| command | median ms | vs {ours} | vs floor |", "|---|---|---|---|"]
            for cmd, ms in sorted(g.items(), key=lambda kv: kv[1]):
                lines.append(f"| {cmd} | {ms:.1f} | {ms / g[ours]:.2f} | {ms / g['floor']:.2f} |")
            lines.append("")
            peers = [g[p] for p in ("netpbm", "Pillow", "ImageMagick") if p in g]
            if img == "small":
                checks.append((f"{ours} 640 x 200: time / /bin/true", g[ours] / g["/bin/true"], 1.5))
            if img == "mixed" and peers:
                checks.append((f"{ours}: fastest peer's time / ours", min(peers) / g[ours], 15.0,
                               "at least"))
            if img in ("mixed", "random"):
                what = "its input" if kind == "pack" else "its output"
                checks.append((f"{ours} {img}: time / floor copy of {what}", g[ours] / g["floor"],
                               1.5))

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
    lines.append("")

    lines += ["## Targets", "", "| target | measured | limit | met |", "|---|---|---|---|"]
    for check in checks:
        name, value, limit = check[:3]
        at_least = len(check) == 4
        bound = f"at least {limit:g}" if at_least else f"at most {limit:g}"
        if value is None:
            lines.append(f"| {name} | not measured: this processor lacks the tier | {bound} | "
                         "not known |")
            continue
        met = value >= limit if at_least else value <= limit
        lines.append(f"| {name} | {value:.2f} | {bound} | {'yes' if met else 'no'} |")
    lines.append("")
    text = "\n".join(lines)
    if os.path.exists(out):
        with open(out) as f:
            kept = kept_sections(f.read(), text)
        if kept:
            text += "\n" + "\n".join(kept)
    with open(out, "w") as f:
        f.write(text)
    print(text)

    # Chart data: the large mixed image, packing and unpacking, per tool.
    with open(os.path.join(src, "chart.dat"), "w") as f:
        pack, unpack = groups.get("pack-mixed", {}), groups.get("unpack-mixed", {})
        for tool, ours in (("ours", None), ("floor copy", "floor"), ("netpbm", "netpbm"),
                           ("Pillow", "Pillow"), ("ImageMagick", "ImageMagick")):
            p = pack.get("rastpack") if tool == "ours" else pack.get(ours)
            u = unpack.get("rastcrop") if tool == "ours" else unpack.get(ours)
            if p and u:
                label = "rastpack/rastcrop" if tool == "ours" else tool
                f.write(f'"{label}" {p:.2f} {u:.2f}\n')

    # Chart data: the pair-by-pair ratios on one and on many processors.
    with open(os.path.join(src, "ratios.dat"), "w") as f:
        for prog in ("rastpack", "rastcrop"):
            for img in RATIO_IMAGES:
                one = pairs["time"].get(("one", prog, img))
                many = pairs["time"].get(("many", prog, img))
                name = "640x200" if img == "small" else img
                if one and many:
                    f.write(f'"{prog[4:]} {name}" {one["ratio"]:.3f} {many["ratio"]:.3f}\n')


if __name__ == "__main__":
    main()
