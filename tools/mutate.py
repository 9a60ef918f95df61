#!/usr/bin/env python3
"""Mutation testing of the production sources.

Makes a fixed, seeded sample of small changes to the production code, one
at a time: a relational operator turned into its neighbour or its opposite,
an integer constant moved by one, && and || swapped, a statement deleted, a
condition negated. Each change is built and the fast tests (everything but
the peer, valgrind and manual-page tests) are run on it, in parallel copies
of the tree under /tmp. A change is

  caught       when a test fails (or the tests time out),
  equivalent   when every object file it compiles to is the same as without
               it (the compiler proved it changes nothing), or when it is in
               EQUIVALENT below, with the reason it cannot change behaviour,
  surviving    when it builds and every test passes,
  stillborn    when it does not compile (left out of the counts).

A deleted statement leaves its line empty; under an if or a loop without
braces the next statement then becomes the body, which is a change all the
same (and most such changes do not compile).

Lines that the coverage gate leaves out with a GCOVR_EXCL marker (code for
a processor this machine is not, checks that cannot be reached) are not
mutated: no test on this machine can reach them.

Usage: tools/mutate.py [--seed N] [--count N] [--jobs N] [--list] [--only FILE]
Takes some minutes; not part of CI. Needs cmake, g++ and GoogleTest.
"""

import argparse
import concurrent.futures
import difflib
import hashlib
import os
import pathlib
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = pathlib.Path(__file__).resolve().parent.parent
PRODUCTION_DIRS = ["lib", "include", "programs"]
NEVER = {"lib/platform/os_windows.cpp"}  # not compiled on this system
FAST_TESTS_EXCLUDE = "^(interop_|valgrind_|man_pages_)"
TEST_TIMEOUT = 300  # seconds for the whole fast suite on one mutant

# Changes that build to different code but cannot change what the programs
# do, each with the reason. Keyed by "file:line:column:kind:before->after".
EQUIVALENT = {
    "rastcrop/rastcrop.cpp:92:35:relational:<=-><":
        "a run that ends exactly at the kept bytes goes the byte-by-byte way, "
        "which places it the same",
    "common/byte_io.cpp:118:28:relational:<-><=":
        "resizing the memory output to the size it has changes nothing",
    "common/byte_io.cpp:146:17:relational:>=->>":
        "a block of exactly the buffer size is copied into the buffer (which "
        "holds it) instead of written at once: the same bytes in the same order",
    "common/byte_io.hpp:28:43:constant:256->257":
        "the programs' buffer size changes only how many system calls a run makes",
    "common/byte_io.hpp:28:43:constant:256->255":
        "the programs' buffer size changes only how many system calls a run makes",
    "common/byte_io.hpp:31:44:constant:256->257":
        "peek() and buffered() are asked for at most 8 bytes; a larger least "
        "view changes nothing",
    "common/os_posix.cpp:79:16:relational:>->>=":
        "with nothing left the loop makes one more write of 0 bytes, which "
        "returns 0 and ends it: the same bytes reach standard error",
    "common/platform.cpp:43:79:constant:0->1":
        "the byte count of a failed or interrupted call is never read",
    "common/platform.cpp:114:43:constant:2->3":
        "a short write of a third instead of a half: test-only fault, and the "
        "streams complete any short write",
    "rastcrop/packet_reader.hpp:63:34:constant:1->2":
        "room for two bytes where one follows: more room than needed changes nothing",
    "rastpack/pcx_header.cpp:14:35:constant:639->638":
        "the default Xmax is replaced by every write_header() before a header is written",
    "rastpack/pcx_header.cpp:24:43:constant:80->79":
        "the default bytes per line is replaced by every write_header() before a "
        "header is written",
    "rastpack/rastpack.cpp:57:40:constant:1->0":
        "arg[1] of a one-character std::string is its terminating '\\0': the same letter",
    "common/byte_io.cpp:80:5:delete:n = std::min(n, buffer_.size());->":
        "asked for more than the buffer holds, the read for the rest has no room, "
        "takes nothing, and peek() shows the same bytes",
    "common/byte_io.hpp:91:43:constant:64->63":
        "the most room any caller asks of begin_direct() is 32383 bytes, well "
        "under either least size",
    "common/os_posix.cpp:81:14:relational:<-><=":
        "write(2) of a nonzero count does not return 0 on Linux, so n <= 0 and "
        "n < 0 are the same here",
    "common/os_posix.cpp:81:17:constant:0->1":
        "write(2) of a nonzero count does not return 0 on Linux, so n < 1 and "
        "n < 0 are the same here",
    "rastcrop/rastcrop.cpp:54:38:constant:64->63":
        "runs are at most 63 long: 63 bytes of room ahead hold each one as 64 did",
    "rastcrop/rastcrop.cpp:54:38:constant:64->65":
        "runs are at most 63 long: 65 bytes of room ahead hold each one as 64 did",
    "rastpack/pcx_header.cpp:15:35:constant:199->200":
        "the default Ymax is replaced by every write_header() before a header is written",
    "rastpack/rastpack.cpp:37:13:relational:<-><=":
        "only a number of nothing but blanks reaches one byte further, the "
        "argument's terminating '\\0' (not a blank); the value is 0 either way",
    "rastpack/row_encoder.cpp:230:24:relational:>=->>":
        "a run of exactly 63 is one packet of 63 both ways",
    "rastpack/row_encoder.cpp:61:30:constant:16->15":
        "16-byte tests that overlap by one give the same bits for the bytes they share",
    "rastcrop/rastcrop.cpp:38:21:constant:16->15":
        "a run of exactly 16 also stores 48 more copies, inside the 64 bytes of "
        "room that the next packets overwrite",
    "rastpack/row_encoder.cpp:159:36:constant:0x80->0x81":
        "pshufb makes a lane zero for any index with the top bit set, and these "
        "lanes are overwritten later",
    "rastpack/row_encoder.cpp:301:46:relational:<->>=":
        "picks the other of two ways of packing a chunk; both write the same packets",
    "rastpack/row_encoder.cpp:301:49:constant:56->55":
        "moves the point between two ways of packing a chunk; both write the same packets",
    "rastpack/row_encoder.cpp:301:49:constant:56->57":
        "moves the point between two ways of packing a chunk; both write the same packets",
    "rastpack/row_encoder.cpp:308:29:constant:16->15":
        "a group of 15 never has all 16 bits of singles set: it goes the general way "
        "as before",
    "rastpack/row_encoder.cpp:308:31:relational:<=->>":
        "full groups go the general way, which writes the same packets; a partial "
        "group never has all 16 bits set",
}

# Changes that the fast tests of a normal build cannot see but another check
# of the suite catches, with that check. They count as caught.
CAUGHT_ELSEWHERE = {
    "common/byte_io.cpp:120:17:relational:>->>=":
        "memcpy of 0 bytes from or to a null pointer: the sanitizer build's "
        "UBSan stops on it (unit_tests ByteWriterBuffers)",
    "rastcrop/packet_reader.hpp:58:64:constant:2->3":
        "too little room ahead for a piece of runs of 63: the sanitizer build's "
        "ASan reports the overflow (LargeOutput.RastcropAtTheLargestExpansionFromEveryOffset)",
    "rastpack/row_encoder.cpp:63:10:relational:<->>=":
        "the tail of a full chunk is shifted by 64: the sanitizer build's UBSan "
        "stops on it (unit_tests, round_trip_test)",
    "rastpack/row_encoder.cpp:63:10:relational:<-><=":
        "a full chunk of 64 shifts by 64: the sanitizer build's UBSan stops on it "
        "(unit_tests, round_trip_test)",
    "rastpack/row_encoder.cpp:63:14:logical:&&->||":
        "a full chunk of 64 shifts by 64 and a short one is loaded from before its "
        "start: the sanitizer build's UBSan and ASan stop on them",
    "rastpack/row_encoder.cpp:63:19:relational:>=-><":
        "a chunk under 16 bytes is loaded from before its start: the sanitizer "
        "build's ASan reports the read (unit_tests, round_trip_test)",
}


class Mutant:
    def __init__(self, path, line_no, start, end, before, after, op):
        self.path = path  # relative to ROOT
        self.line_no = line_no  # 1-based
        self.start = start
        self.end = end
        self.before = before
        self.after = after
        self.op = op

    @property
    def key(self):
        return (f"{self.path}:{self.line_no}:{self.start + 1}:{self.op}:"
                f"{self.before.strip()}->{self.after.strip()}")

    def apply(self, text):
        lines = text.split("\n")
        line = lines[self.line_no - 1]
        lines[self.line_no - 1] = line[: self.start] + self.after + line[self.end :]
        return "\n".join(lines)

    def diff(self, text):
        old = text.split("\n")[self.line_no - 1]
        new = self.apply(text).split("\n")[self.line_no - 1]
        return "".join(
            difflib.unified_diff(
                [old + "\n"], [new + "\n"], f"a/{self.path}", f"b/{self.path}",
                lineterm="\n", n=0,
            )
        ).replace("@@ -1 +1 @@", f"@@ -{self.line_no} +{self.line_no} @@")


# ---------------------------------------------------------------- finding changes

RELATIONAL = {
    " < ": [" <= ", " >= "],
    " <= ": [" < ", " > "],
    " > ": [" >= ", " <= "],
    " >= ": [" > ", " < "],
    " == ": [" != "],
    " != ": [" == "],
}
LOGICAL = {" && ": [" || "], " || ": [" && "]}
NUMBER = re.compile(r"(?<![\w.'])(0[xX][0-9A-Fa-f]+|\d+(?:'\d+)*)([uU]?(?:ll|LL|l|L)?[uU]?)(?![\w.'])")
CONDITION = re.compile(r"\b(if|while) \(")
STATEMENT = re.compile(r"^\s*[\w:.\->\[\]()*&+=<!~, \"'/-]+;\s*$")
# Declarations, which deleting only makes fail to compile: a type and a name
# before the parenthesis, a parameter list, or a defaulted or deleted member.
DECLARATION = re.compile(
    r"^\s*[\w:<>][\w:<>,*& ]*[ &*]~?\w+\(|\(\s*(const )?[\w:<>]+[ &*]+\w+\s*[,)=]"
    r"|= (delete|default);|^\s*[\w:<>][\w:<>,*& ]*[ &*]\w+\s*(=[^=].*|\{.*\})?;\s*$"
)


def code_part(line):
    """The line with string and character literals blanked and any // comment cut."""
    out = []
    i = 0
    while i < len(line):
        c = line[i]
        if c in "\"'":
            # A digit separator is not a literal: 1'000.
            if c == "'" and i > 0 and line[i - 1].isalnum() and i + 1 < len(line) and line[i + 1].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < len(line) and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            out.append(c + " " * (min(j, len(line) - 1) - i - 1) + c if j < len(line) else c)
            i = j + 1
            continue
        if line.startswith("//", i):
            break
        out.append(c)
        i += 1
    return "".join(out).ljust(len(line))[: len(line)]


def matching_paren(code, open_at):
    depth = 0
    for i in range(open_at, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def candidates_in(path, text):
    found = []
    in_block_comment = False
    excluded = False
    for no, line in enumerate(text.split("\n"), start=1):
        stripped = line.strip()
        if "GCOVR_EXCL_START" in line:
            excluded = True
        if "GCOVR_EXCL_STOP" in line:
            excluded = False
            continue
        if excluded or "GCOVR_EXCL_LINE" in line or "GCOVR_EXCL_BR_LINE" in line:
            continue
        if in_block_comment:
            if "*/" in line:
                in_block_comment = False
            continue
        if stripped.startswith("/*"):
            in_block_comment = "*/" not in stripped
            continue
        if not stripped or stripped.startswith("//") or stripped.startswith("#"):
            continue
        code = code_part(line)
        if "static_assert" in code or "template" in code:
            continue

        for table, op in ((RELATIONAL, "relational"), (LOGICAL, "logical")):
            for before, afters in table.items():
                for m in re.finditer(re.escape(before), code):
                    for after in afters:
                        found.append(Mutant(path, no, m.start(), m.end(), before, after, op))
        for m in NUMBER.finditer(code):
            digits, suffix = m.group(1), m.group(2)
            if digits.lower().startswith("0x"):
                value, fmt = int(digits, 16), (lambda v: hex(v).upper().replace("0X", "0x"))
            else:
                value, fmt = int(digits.replace("'", "")), str
            for delta in (+1, -1):
                if value + delta < 0:
                    continue
                found.append(
                    Mutant(path, no, m.start(), m.end(), m.group(0),
                           fmt(value + delta) + suffix, "constant")
                )
        for m in CONDITION.finditer(code):
            open_at = m.end() - 1
            close_at = matching_paren(code, open_at)
            if close_at < 0:
                continue
            inner = line[open_at + 1 : close_at]
            found.append(
                Mutant(path, no, open_at, close_at + 1, f"({inner})", f"(!({inner}))", "negate")
            )
        if (
            STATEMENT.match(code)
            and not re.match(r"\s*(return|case|default|public|private|using|namespace|typedef)\b", code)
            and not re.match(r"\s*(const |constexpr |static |auto |[\w:<>]+ [\w]+ *(=|\{|;|\())", code)
            and not DECLARATION.search(code)
        ):
            body = line.rstrip()
            indent = len(body) - len(body.lstrip())
            found.append(Mutant(path, no, indent, len(body), body[indent:], "", "delete"))
    return found


def production_files():
    files = []
    for d in PRODUCTION_DIRS:
        base = ROOT / d
        if not base.is_dir():
            continue
        for p in sorted(base.rglob("*")):
            rel = p.relative_to(ROOT).as_posix()
            if p.suffix in (".cpp", ".hpp") and rel not in NEVER:
                files.append(rel)
    return files


# ---------------------------------------------------------------- running them

def run(cmd, cwd, timeout=None):
    try:
        r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, text=True, errors="replace")
        return r.returncode, r.stdout
    except subprocess.TimeoutExpired as e:
        return None, (e.stdout or b"").decode("utf-8", "replace") if isinstance(e.stdout, bytes) else (e.stdout or "")


def object_hashes(build):
    hashes = {}
    for p in build.rglob("*.o"):
        hashes[p.relative_to(build).as_posix()] = hashlib.sha256(p.read_bytes()).hexdigest()
    return hashes


class Clone:
    """A copy of the tree with a build folder of its own, built once."""

    def __init__(self, index, workdir, build_jobs):
        self.dir = workdir / f"clone{index}"
        self.build = self.dir / "build"
        self.build_jobs = str(build_jobs)

    def prepare(self):
        ignore = shutil.ignore_patterns(".git", "build*", "out", "__pycache__")
        shutil.copytree(ROOT, self.dir, ignore=ignore, symlinks=True)
        rc, out = run(["cmake", "-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=Release",
                       "-DRAST_STATIC=OFF", "-DRAST_WERROR=OFF"], self.dir)
        if rc != 0:
            raise RuntimeError(f"configure failed in {self.dir}:\n{out}")
        rc, out = run(["cmake", "--build", "build", "-j", self.build_jobs], self.dir)
        if rc != 0:
            raise RuntimeError(f"build failed in {self.dir}:\n{out}")
        rc, out = run(["ctest", "--test-dir", "build", "-E", FAST_TESTS_EXCLUDE], self.dir,
                      TEST_TIMEOUT)
        if rc != 0:
            raise RuntimeError(f"the tests fail without any change in {self.dir}:\n{out[-3000:]}")
        self.baseline = object_hashes(self.build)

    def try_mutant(self, mutant, original):
        source = self.dir / mutant.path
        source.write_text(mutant.apply(original))
        try:
            rc, out = run(["cmake", "--build", "build", "-j", "1"], self.dir, TEST_TIMEOUT)
            if rc != 0:
                return "stillborn", ""
            if object_hashes(self.build) == self.baseline:
                return "equivalent", "compiles to the same object code"
            if mutant.key in EQUIVALENT:
                return "equivalent", EQUIVALENT[mutant.key]
            if mutant.key in CAUGHT_ELSEWHERE:
                return "caught", CAUGHT_ELSEWHERE[mutant.key]
            rc, out = run(["ctest", "--test-dir", "build", "-E", FAST_TESTS_EXCLUDE,
                           "--stop-on-failure", "--timeout", "60"], self.dir, TEST_TIMEOUT)
            if rc is None:
                return "caught", "the tests timed out"
            if rc != 0:
                failed = re.findall(r"\d+ - (\S+) \(", out)
                return "caught", "failed: " + ", ".join(failed[:3])
            return "surviving", ""
        finally:
            source.write_text(original)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--count", type=int, default=180, help="changes in the sample")
    ap.add_argument("--jobs", type=int, default=6, help="parallel clones (at most 6)")
    ap.add_argument("--list", action="store_true", help="only print the sample")
    ap.add_argument("--keep", action="store_true", help="keep the clones under /tmp")
    ap.add_argument("--only", metavar="FILE",
                    help="try only the changes whose keys FILE lists, one a line "
                         "(as printed after '--'), e.g. the survivors of a run")
    args = ap.parse_args()
    jobs = max(1, min(args.jobs, 6))

    texts = {f: (ROOT / f).read_text() for f in production_files()}
    everything = [m for f in texts for m in candidates_in(f, texts[f])]
    rng = random.Random(args.seed)
    sample = rng.sample(everything, min(args.count, len(everything)))
    if args.only:
        wanted = {k.strip() for k in pathlib.Path(args.only).read_text().splitlines() if k.strip()}
        sample = [m for m in everything if m.key in wanted]
    sample.sort(key=lambda m: (m.path, m.line_no, m.start, m.op, m.after))
    print(f"{len(everything)} possible changes in {len(texts)} files; "
          f"a sample of {len(sample)} (seed {args.seed})", flush=True)
    if args.list:
        for m in sample:
            print(m.diff(texts[m.path]), end="")
        return 0

    workdir = pathlib.Path(tempfile.mkdtemp(prefix="rast-mutants-"))
    # At most 8 compilers at once on the whole machine.
    clones = [Clone(i, workdir, max(1, 8 // jobs)) for i in range(jobs)]
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(lambda c: c.prepare(), clones))
        print(f"{jobs} clones built and passing under {workdir}", flush=True)

        free = queue.Queue()
        for c in clones:
            free.put(c)
        lock = threading.Lock()
        results = []
        done = [0]

        def one(m):
            clone = free.get()
            try:
                verdict, why = clone.try_mutant(m, texts[m.path])
            finally:
                free.put(clone)
            with lock:
                done[0] += 1
                results.append((m, verdict, why))
                print(f"[{done[0]}/{len(sample)}] {verdict:10} {m.key}", flush=True)

        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(one, sample))
    finally:
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)

    results.sort(key=lambda r: (r[0].path, r[0].line_no, r[0].start))
    counts = {v: sum(1 for r in results if r[1] == v)
              for v in ("caught", "equivalent", "surviving", "stillborn")}
    for verdict in ("equivalent", "surviving"):
        print(f"\n==== {verdict}")
        for m, v, why in results:
            if v == verdict:
                print(f"-- {m.key}" + (f": {why}" if why else ""))
                print(m.diff(texts[m.path]), end="")
    built = counts["caught"] + counts["equivalent"] + counts["surviving"]
    print(f"\nmutants: {len(results)} tried, {counts['stillborn']} did not compile; of the "
          f"{built} built: {counts['caught']} caught, {counts['equivalent']} equivalent, "
          f"{counts['surviving']} surviving")
    return 1 if counts["surviving"] else 0


if __name__ == "__main__":
    sys.exit(main())
