#!/usr/bin/env python3
"""Mutation testing of the production sources.

Makes a fixed, seeded sample of small changes to the production code, one
at a time: a relational operator turned into its neighbour or its opposite,
an integer constant moved by one, && and || swapped, a statement deleted, a
condition negated. Each change is built and the fast tests (everything but
the peer, valgrind and manual-page tests) are run on it, in parallel copies
of the tree under /tmp. A change is

  caught       when a test fails, the tests time out, or a test program
               aborts or hangs while the build has it list its tests; or
               when it is in CAUGHT_ELSEWHERE below (a check outside the
               fast tests, the sanitizer build say, sees it),
  equivalent   when every object file it compiles to is the same as without
               it (the compiler proved it changes nothing), or when the tests
               pass and it is in EQUIVALENT below, with the reason it cannot
               change what a program writes or reports,
  surviving    when it builds and every test passes,
  stillborn    when it does not compile (left out of the counts).

The lists are keyed by a snippet of the code, not by line numbers, and a
key that no longer matches a possible change stops the run at once. A
listed change that a test catches is counted as caught, and (when its key
stands for it alone) the run ends with status 1 and names it, so that its
reason is looked at again.

A deleted statement leaves its line empty; under an if or a loop without
braces the next statement then becomes the body, which is a change all the
same (and most such changes do not compile).

Lines that the coverage gate leaves out with a GCOVR_EXCL marker (code for
a processor this machine is not, checks that cannot be reached) are not
mutated: no test on this machine can reach them.

Usage: tools/mutate.py [--seed N] [--count N] [--jobs N] [--list] [--only FILE]
Takes 15 to 30 minutes for the 180 changes of a default run (see the
README); not part of CI. Needs cmake, g++ and GoogleTest. The last line
sums up the run, with its seed and how long it took; the status is 0 only
when nothing survived.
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
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PRODUCTION_DIRS = ["lib", "include", "files", "programs"]
# The Windows-only sources: not compiled on this system.
NEVER = {
    "files/os_windows.cpp",
    "files/utf16.hpp",
    "files/utf16_windows.cpp",
    "programs/common/console_windows.cpp",
    # The aarch64 tier and its list: not compiled on x86-64.
    "lib/kernels/kernels_neon.cpp",
    "lib/kernels/tiers_aarch64.cpp",
    # The WebAssembly tier and its list, and the features of the families
    # that ask the processor nothing: not compiled for x86-64.
    "lib/kernels/kernels_wasm_simd.cpp",
    "lib/kernels/tiers_wasm.cpp",
    "lib/kernels/features_none.cpp",
    # The features from cpuid, where the C library keeps no record of them
    # (MinGW): the GNU C library here has one.
    "lib/kernels/features_x86_cpuid.cpp",
}
FAST_TESTS_EXCLUDE = "^(interop_|valgrind_|man_pages_)"
TEST_TIMEOUT = 300  # seconds for the whole fast suite on one mutant

# Each list below is keyed by a snippet of the code:
#
#   "FILE: BEFORE => AFTER"
#
# FILE is the file's name, with as much of its folder as tells it from
# another file of that name (main.cpp); BEFORE is a piece of one line of
# that file that holds the whole change, AFTER the same piece with the
# change made. A key stands for exactly one of the possible changes (or for
# the same change on several lines that read exactly alike); a key that
# stands for none, or for different ones, stops the run before anything is
# built: the code it described has moved or gone, and its reason has to be
# looked at again.
#
# Neither list is taken on trust: every change is built and tested first,
# and a listed one that a test catches is reported as caught (a listed
# equivalent one with a warning, for its reason is wrong).

# Changes that build to different code but cannot change what the programs
# write or report, each with the reason.
EQUIVALENT = {
    "console_posix.cpp: if (n <= 0) => if (n < 0)":
        "write(2) of a nonzero count does not return 0 on Linux, so n < 0 and "
        "n <= 0 are the same here (a run once saw it caught: that was the gap, "
        "since closed, between making the temporary file and taking its name)",
    "byte_io.hpp: static constexpr int kEnd = -1; => static constexpr int kEnd = -2;":
        "the end marker is only ever compared with itself, and no byte (0 to "
        "255) can take either value",
    "kernels_avx2.cpp: const int end0 = static_cast<int>(g + 31 - static_cast<unsigned>(__builtin_clz(e0 | 1))); => "
    "const int end0 = static_cast<int>(g + 31 - static_cast<unsigned>(__builtin_clz(e0 | 0)));":
        "end0 is used only when e0 is not 0, and then e0 | 1 and e0 have the same "
        "leading zeros",
    "kernels_avx2.cpp: const __m256i valid = _mm256_cmpgt_epi8(gather, _mm256_set1_epi8(-1)); => "
    "const __m256i valid = _mm256_cmpgt_epi8(gather, _mm256_set1_epi8(-2));":
        "the gather leaves 0x80 (-128) in lanes without an end and 0 to 15 in the "
        "others: -1 and -2 divide them alike",
    "kernels_avx2.cpp: if (n < 64 && last - first >= 64) { => if (n < 65 && last - first >= 64) {":
        "n is at most 64, and a whole chunk taken again from 64 bytes back is the "
        "same chunk with nothing masked",
    "kernels_avx2.cpp: if (n == 64 && _mm_popcnt_u64(singles) < 56) { => "
    "if (n == 64 && _mm_popcnt_u64(singles) < 55) {":
        "the choice between the two ways of packing a chunk, which write the same "
        "packets",
    "kernels_avx2.cpp: while (stop - in >= 64) { => while (stop - in >= 65) {":
        "a last chunk of exactly 64 bytes is decoded by the byte-at-a-time loop "
        "instead: the same bytes",
    "tier_16.hpp: if (__builtin_popcountll(singles) < 56) { => if (__builtin_popcountll(singles) <= 56) {":
        "the choice between the two ways of packing a chunk, which write the same "
        "packets",
    "tier_16.hpp: if (g + 16 <= n && (singles & group) == group) { => "
    "if (g + 15 <= n && (singles & group) == group) {":
        "with g + 15 = n the group's last lane lies past n, where singles has no "
        "bit, so the group is not taken the fast way either",
    "files.cpp: size_t counted = 0; => size_t counted = 1;":
        "the count of the fault plan, which only tests set: the programs never "
        "have a plan, and the fault tests try every count",
    "byte_io.cpp: n = std::min(n, view_limit_); => ":
        "no caller asks peek() for more than the view limit (the codec asks for at "
        "most 256 bytes), so the cap never cuts",
    "byte_io.hpp: kMinimumView = 256; => kMinimumView = 257;":
        "peek() and buffered() are asked for at most 256 bytes; a larger least "
        "view changes nothing",
    "console_posix.cpp: while (left > 0) { => while (left >= 0) {":
        "with nothing left the loop makes one more write of 0 bytes, which "
        "returns 0 and ends it: the same bytes reach standard error",
    "console_posix.cpp: if (n < 0 && errno == EINTR) => if (n <= 0 && errno == EINTR)":
        "write(2) of a nonzero count does not return 0 on Linux, so n <= 0 and "
        "n < 0 are the same here",
    "console_posix.cpp: if (n < 0 && errno == EINTR) => if (n < 1 && errno == EINTR)":
        "write(2) of a nonzero count does not return 0 on Linux, so n < 1 and "
        "n < 0 are the same here",
    "files.cpp: Status::interrupted : Status::failed, 0}; => Status::interrupted : Status::failed, 1};":
        "the byte count of a failed or interrupted call is never read",
    "files.cpp: return {Status::failed, 0}; => return {Status::failed, 1};":
        "the byte count of a failed call is never read",
    "rastpack.cpp: arg.size() > 1 ? => arg.size() > 0 ?":
        "arg[1] of a one-character std::string is its terminating '\\0': the same letter",
    "pcx_packets.hpp: while (length >= kMaxCount) { => while (length > kMaxCount) {":
        "a rest of exactly 63 goes out as the packet FF and its value either way",
    # Two lines read so, the reading and the writing buffer's size.
    "byte_io.hpp: kBufferSize = 256 * 1024; => kBufferSize = 257 * 1024;":
        "a buffer's size changes how many system calls a run makes, not what it "
        "writes or reports (a test counts the writes of a large run)",
    "row_encoder.hpp: return 2 * bytes_per_row + kernels::kSlack; => "
    "return 3 * bytes_per_row + kernels::kSlack;":
        "a row buffer larger than a row needs holds the same rows; the test of a "
        "failing allocation asks for the size this function gives",
    # The processor tiers: changes of how a piece is worked out that leave
    # the bytes written as they are.
    "tier_16.hpp: k = n; => ":
        "the bytes after k are tested again one at a time, which sets the bits "
        "that the overlapping 16-byte test set",
    "tier_16.hpp: if (__builtin_popcountll(singles) < 56) { => "
    "if (__builtin_popcountll(singles) < 57) {":
        "moves the point between two ways of packing a chunk; both write the same packets",
    "tier_16.hpp: if (g + 16 <= n && => if (g + 16 > n &&":
        "full groups go the general way, which writes the same packets; a partial "
        "group never has all 16 bits of singles set",
    "kernels_avx2.cpp: uint8_t packed[128] = {}; => uint8_t packed[129] = {};":
        "one more byte of scratch on the stack, never read",
    "kernels_avx512.cpp: uint8_t pairs_high[64]; => uint8_t pairs_high[65];":
        "one more byte at the end of a table that is read 64 bytes at a time",
}

# Changes that the fast tests of a normal build cannot see but another check
# of the suite catches, with that check. They count as caught.
CAUGHT_ELSEWHERE = {
    "rastpack.cpp: while (i < text.size() && is_space => while (i <= text.size() && is_space":
        "a number of nothing but blanks (-X followed by a blank) reads one past "
        "the end of the option's text: the sanitizer build's -D_GLIBCXX_ASSERTIONS "
        "stops on it (CommandLine.WidthValues)",
    "memory_io.cpp: if (over > 0) => if (over >= 0)":
        "memcpy of 0 bytes to the null data() of an empty memory output: the "
        "sanitizer build's UBSan stops on it (round_trip_test RoundTripTiers.InMemory)",
}


class Key:
    """One key of the lists above: a file and a snippet before and after."""

    def __init__(self, text):
        self.text = text
        try:
            self.file, change = text.split(": ", 1)
            # A deleted statement has nothing after the arrow (and an editor
            # may have dropped the blank after it).
            self.before, self.after = (change + " ").split(" => ", 1)
            self.after = self.after[:-1]
        except ValueError:
            raise SystemExit(f"mutate.py: malformed key {text!r}: "
                             "want 'FILE: BEFORE => AFTER'") from None
        if not self.before:
            raise SystemExit(f"mutate.py: key {text!r} has no code before the change")

    def matches(self, mutant, text):
        path = mutant.path
        if path != self.file and not path.endswith("/" + self.file):
            return False
        line = text.split("\n")[mutant.line_no - 1]
        changed = mutant.apply_line(line)
        at = line.find(self.before)
        while at >= 0:
            end = at + len(self.before)
            if (at <= mutant.start and mutant.end <= end
                    and changed == line[:at] + self.after + line[end:]):
                return True
            at = line.find(self.before, at + 1)
        return False


def resolve(table, everything, texts):
    """Maps each change that a key of `table` stands for (by where) to the
    key's reason and whether the key stands for that change alone; stops on
    a key that stands for none or for different ones."""
    found = {}
    problems = []
    for text in table:
        key = Key(text)
        hits = [m for m in everything if key.matches(m, texts[m.path])]
        lines = {(m.before, m.after, texts[m.path].split("\n")[m.line_no - 1].strip())
                 for m in hits}
        if not hits:
            problems.append(f"  {text!r} matches no possible change")
        elif len(lines) > 1:
            problems.append(f"  {text!r} matches {len(hits)} different changes: "
                            + "; ".join(m.where for m in hits))
        for m in hits:
            found[m.where] = (table[text], len(hits) == 1)
    if problems:
        raise SystemExit("mutate.py: keys that no longer hold (the code moved or "
                         "changed; look at their reasons again):\n" + "\n".join(problems))
    return found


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
    def where(self):
        """Where the change is, in this tree: file, line, column and change."""
        return (f"{self.path}:{self.line_no}:{self.start + 1}:{self.op}:"
                f"{self.before.strip()}->{self.after.strip()}")

    def key(self, text):
        """A key for the lists above: the file's name and the whole line."""
        line = text.split("\n")[self.line_no - 1]
        name = pathlib.PurePosixPath(self.path).name
        file = self.path if name == "main.cpp" else name
        return f"{file}: {line.strip()} => {self.apply_line(line).strip()}"

    def apply_line(self, line):
        return line[: self.start] + self.after + line[self.end :]

    def apply(self, text):
        lines = text.split("\n")
        lines[self.line_no - 1] = self.apply_line(lines[self.line_no - 1])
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

    def try_mutant(self, mutant, original, equivalent, elsewhere):
        """The verdict on one change and why. `equivalent` and `elsewhere`
        map the listed changes (by where) to their reasons."""
        source = self.dir / mutant.path
        source.write_text(mutant.apply(original))
        try:
            rc, out = run(["cmake", "--build", "build", "-j", "1"], self.dir, TEST_TIMEOUT)
            if rc != 0:
                # A test program is started once it is linked, to list its
                # tests; one that aborts or hangs there fails the build but
                # is a test that failed, not code that did not compile.
                listing = re.search(r"Error running test executable\.\s*Path: '([^']*)'"
                                    r"\s*Result: ([^\n]*)", out)
                if listing:
                    program = pathlib.PurePosixPath(listing.group(1)).name
                    return "caught", (f"{program} failed while listing its tests "
                                      f"({listing.group(2).strip()})")
                if rc is None:
                    return "stillborn", "the build timed out"
                return "stillborn", ""
            if object_hashes(self.build) == self.baseline:
                return "equivalent", "compiles to the same object code"
            rc, out = run(["ctest", "--test-dir", "build", "-E", FAST_TESTS_EXCLUDE,
                           "--stop-on-failure", "--timeout", "60"], self.dir, TEST_TIMEOUT)
            # A key for several lines that read alike may hold for only some
            # of them; one for this change alone is wrong when it is caught.
            wrong = (" (WARNING: listed as equivalent, so its reason is wrong)"
                     if equivalent.get(mutant.where, ("", False))[1] else "")
            if rc is None:
                return "caught", "the tests timed out" + wrong
            if rc != 0:
                failed = re.findall(r"\d+ - (\S+) \(", out)
                return "caught", "failed: " + ", ".join(failed[:3]) + wrong
            if mutant.where in equivalent:
                return "equivalent", equivalent[mutant.where][0]
            if mutant.where in elsewhere:
                return "caught", elsewhere[mutant.where][0]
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
                    help="try only the changes that the keys in FILE stand for, one "
                         "a line (as printed after '-- '), e.g. the survivors of a run")
    args = ap.parse_args()
    jobs = max(1, min(args.jobs, 6))
    began = time.monotonic()

    texts = {f: (ROOT / f).read_text() for f in production_files()}
    everything = [m for f in texts for m in candidates_in(f, texts[f])]
    equivalent = resolve(EQUIVALENT, everything, texts)
    elsewhere = resolve(CAUGHT_ELSEWHERE, everything, texts)
    rng = random.Random(args.seed)
    sample = rng.sample(everything, min(args.count, len(everything)))
    if args.only:
        keys = [Key(line.strip().removeprefix("-- "))
                for line in pathlib.Path(args.only).read_text().splitlines() if line.strip()]
        for key in keys:
            if not any(key.matches(m, texts[m.path]) for m in everything):
                raise SystemExit(f"mutate.py: {key.text!r} matches no possible change")
        sample = [m for m in everything if any(k.matches(m, texts[m.path]) for k in keys)]
    sample.sort(key=lambda m: (m.path, m.line_no, m.start, m.op, m.after))
    print(f"{len(everything)} possible changes in {len(texts)} files; "
          + (f"the {len(sample)} that {args.only} names" if args.only
             else f"a sample of {len(sample)} (seed {args.seed})"), flush=True)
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
                verdict, why = clone.try_mutant(m, texts[m.path], equivalent, elsewhere)
            finally:
                free.put(clone)
            with lock:
                done[0] += 1
                results.append((m, verdict, why))
                print(f"[{done[0]}/{len(sample)}] {verdict:10} {m.where}"
                      + (f" ({why})" if verdict == "stillborn" and why else ""), flush=True)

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
                print(f"-- {m.key(texts[m.path])}")
                if why:
                    print(f"   {why}")
                print(m.diff(texts[m.path]), end="")
    warnings = [(m, why) for m, v, why in results if "WARNING" in why]
    if warnings:
        print("\n==== listed as equivalent, yet caught: mend their reasons")
        for m, why in warnings:
            print(f"-- {m.key(texts[m.path])}\n   {why}")
    built = counts["caught"] + counts["equivalent"] + counts["surviving"]
    print(f"\nmutants: {len(results)} tried, {counts['stillborn']} did not compile; of the "
          f"{built} built: {counts['caught']} caught, {counts['equivalent']} equivalent, "
          f"{counts['surviving']} surviving ("
          + (f"from {args.only}" if args.only else f"seed {args.seed}")
          + f", {(time.monotonic() - began) / 60:.1f} minutes)")
    return 1 if counts["surviving"] or warnings else 0


if __name__ == "__main__":
    sys.exit(main())
