#!/usr/bin/env python3
"""Each door to the codec on the same bytes, pair by pair: the C calls
rast_pack and rast_crop from memory (librast.so.1, through ctypes), the
Python module's pack() and crop() from memory, and the programs' whole runs
(rastpack and rastcrop from file to file, started and waited for).

  bench/python_doors.py [--pairs N] [--cpu CPU] [--against OTHER] BUILD [IMAGES]

BUILD is a build folder configured with -DRAST_PYTHON=ON (and the shared
library, the default), for the interpreter that runs this script (Debian's
/usr/bin/python3 for a default build). IMAGES is the folder that
`bench/make_images.py --large` wrote (made in a temporary folder when not
given): the 33 MB images of 4064 x 65535 pixels, mixed, text and random. On
each, three conversions: pack (the bitmap file with its header), pack -R
(the rows without the header, every bit inverted: width, height and
reverse given) and crop (of what pack made).

Two doors run in turn (A B A B ..., the order swapped every pair, after two
pairs of warm-up) and each figure is the median of the pair-by-pair ratios
A / B with its quartiles, beside the median times in ms: Python / C call,
and Python / the program's whole run. --against OTHER holds the Python
module of another build folder (its package and its librast.so.1, loaded
into the same process under another name) against its own C calls the same
way, and this build's Python against that one's: below 1 is faster.
--cpu pins the process (and the programs it starts) to one processor, as
`taskset -c CPU` does.

Prints a Markdown table; bench/results.md and docs/performance.md hold its
figures. Nothing in the test suite is timed.
"""

import argparse
import ctypes
import importlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGES = ("mixed", "text", "random")
WIDTH, HEIGHT = 4064, 65535


class Build:
    """The doors of one build folder: its Python package, loaded as
    `name`, and the C calls of its shared library."""

    def __init__(self, folder, name, scratch):
        self.folder = os.path.abspath(folder)
        package = os.path.join(self.folder, "python", "rasttools")
        if name != "rasttools":
            # The same package under another name: its modules import
            # each other relatively, so a copy under that name is the one.
            copy = os.path.join(scratch, name)
            shutil.copytree(package, copy)
            package = copy
        # Imported from the folder that holds it; its own modules are then
        # found through the package itself.
        sys.path.insert(0, os.path.dirname(package))
        try:
            self.module = importlib.import_module(name)
        finally:
            sys.path.pop(0)
        lib = ctypes.CDLL(os.path.join(self.folder, "lib", "librast.so.1"))
        size_p = ctypes.POINTER(ctypes.c_size_t)
        block_p = ctypes.POINTER(ctypes.c_void_p)
        lib.rast_pack.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, block_p,
                                  size_p]
        lib.rast_crop.argtypes = [ctypes.c_char_p, ctypes.c_size_t, block_p, size_p]
        lib.rast_free.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.rastpack = os.path.join(self.folder, "rastpack", "rastpack")
        self.rastcrop = os.path.join(self.folder, "rastcrop", "rastcrop")

    def c_call(self, conversion, data):
        """The C call of `conversion` from memory: the block it hands over
        and its size."""
        block, size = ctypes.c_void_p(), ctypes.c_size_t()
        if conversion == "crop":
            status = self.lib.rast_crop(data, len(data), ctypes.byref(block), ctypes.byref(size))
        else:
            options = (ctypes.byref(PackOptions(WIDTH, HEIGHT, 1))
                       if conversion == "pack -R" else None)
            status = self.lib.rast_pack(data, len(data), options, ctypes.byref(block),
                                        ctypes.byref(size))
        if status != 0:
            raise RuntimeError("%s: status %d" % (conversion, status))
        return block, size.value

    def c_bytes(self, conversion, data):
        block, size = self.c_call(conversion, data)
        result = ctypes.string_at(block, size)
        self.lib.rast_free(block)
        return result

    def c_door(self, conversion, data):
        def run():
            block, _ = self.c_call(conversion, data)
            self.lib.rast_free(block)
        return run

    def python(self, conversion, data):
        m = self.module
        if conversion == "crop":
            return lambda: m.crop(data)
        if conversion == "pack -R":
            return lambda: m.pack(data, WIDTH, HEIGHT, reverse=True)
        return lambda: m.pack(data)

    def program(self, conversion, source, target):
        """The program's whole run from the file `source` to `target`."""
        if conversion == "crop":
            argv = [self.rastcrop, source, target]
        elif conversion == "pack -R":
            argv = [self.rastpack, "-X%d" % WIDTH, "-Y%d" % HEIGHT, "-R", source, target]
        else:
            argv = [self.rastpack, source, target]

        def run():
            pid = os.posix_spawn(argv[0], argv, os.environ)
            _, status = os.waitpid(pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                raise RuntimeError(" ".join(argv) + " failed")
        return run


class PackOptions(ctypes.Structure):
    _fields_ = [("width", ctypes.c_long), ("height", ctypes.c_long), ("reverse", ctypes.c_int)]


def quartiles(values):
    q1, median, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return median, q1, q3


def in_pairs(a, b, pairs):
    """(median ratio a / b, q1, q3, median ms of a, of b) over `pairs`
    pairs, the order swapped every pair, after two pairs of warm-up."""
    ratios, a_ms, b_ms = [], [], []
    for k in range(pairs + 2):
        times = {}
        for name, run in ((("a", a), ("b", b)) if k % 2 == 0 else (("b", b), ("a", a))):
            start = time.perf_counter()
            run()
            times[name] = (time.perf_counter() - start) * 1000
        if k >= 2:
            ratios.append(times["a"] / times["b"])
            a_ms.append(times["a"])
            b_ms.append(times["b"])
    return (*quartiles(ratios), statistics.median(a_ms), statistics.median(b_ms))


def ratio(result):
    median, q1, q3 = result[:3]
    return "%.2f (%.2f-%.2f)" % (median, q1, q3)


def table(title, head, rows):
    print(title)
    print()
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("images", nargs="?")
    parser.add_argument("--pairs", type=int, default=21)
    parser.add_argument("--cpu", type=int)
    parser.add_argument("--against")
    args = parser.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    scratch = tempfile.mkdtemp(prefix="python-doors-")
    try:
        images = args.images
        if images is None:
            images = os.path.join(scratch, "images")
            subprocess.run([sys.executable, os.path.join(HERE, "make_images.py"), "--large",
                            images], check=True, stdout=subprocess.DEVNULL)
        this = Build(args.build, "rasttools", scratch)
        other = Build(args.against, "rasttools_other", scratch) if args.against else None
        started = "%s on commit %s, Python %s, processors %s, load average %s at the start" % (
            time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
            subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"],
                           capture_output=True, text=True).stdout.strip(),
            sys.version.split()[0], ",".join(str(c) for c in sorted(os.sched_getaffinity(0))),
            " ".join(open("/proc/loadavg").read().split()[:3]))
        doors, against = [], []
        for image in IMAGES:
            icn_path = os.path.join(images, "big_%s.icn" % image)
            with open(icn_path, "rb") as f:
                icn = f.read()
            rows_path = os.path.join(scratch, image + ".rows")
            with open(rows_path, "wb") as f:
                f.write(icn[8:])
            pcx = this.c_bytes("pack", icn)
            pcx_path = os.path.join(scratch, image + ".pcx")
            with open(pcx_path, "wb") as f:
                f.write(pcx)
            inputs = {"pack": (icn, icn_path), "pack -R": (icn[8:], rows_path),
                      "crop": (pcx, pcx_path)}
            for conversion, (data, path) in inputs.items():
                print(image, conversion, file=sys.stderr, flush=True)
                target = os.path.join(scratch, "out." + ("icn" if conversion == "crop" else "pcx"))
                # Every door gives the same bytes.
                expected = this.c_bytes(conversion, data)
                builds = (this, other) if other else (this,)
                for build in builds:
                    build.program(conversion, path, target)()
                    with open(target, "rb") as f:
                        if f.read() != expected:
                            raise RuntimeError("%s %s: %s's program writes other bytes"
                                               % (image, conversion, build.folder))
                    if build.python(conversion, data)() != expected:
                        raise RuntimeError("%s %s: %s's Python gives other bytes"
                                           % (image, conversion, build.folder))
                to_c = in_pairs(this.python(conversion, data), this.c_door(conversion, data),
                                args.pairs)
                to_program = in_pairs(this.python(conversion, data),
                                      this.program(conversion, path, target), args.pairs)
                doors.append([image, conversion, "%.1f" % to_c[4], "%.1f" % to_c[3], ratio(to_c),
                              "%.1f" % to_program[4], ratio(to_program)])
                if other:
                    other_c = in_pairs(other.python(conversion, data),
                                       other.c_door(conversion, data), args.pairs)
                    other_program = in_pairs(other.python(conversion, data),
                                             other.program(conversion, path, target), args.pairs)
                    change = in_pairs(this.python(conversion, data),
                                      other.python(conversion, data), args.pairs)
                    against.append([image, conversion, "%.1f / %.1f" % other_c[3:],
                                    ratio(other_c), "%.1f" % other_program[4],
                                    ratio(other_program), "%.1f / %.1f" % change[3:],
                                    ratio(change)])
        print("Measured %s; %d pairs each, the median of the pair-by-pair ratios"
              " (quartiles in brackets) and median times." % (started, args.pairs))
        print()
        table("This build (%s):" % this.folder,
              ["image", "conversion", "C call ms", "Python ms", "Python / C call",
               "program ms", "Python / program"], doors)
        if other:
            table("The other build (%s), and this build's Python against its Python:"
                  % other.folder,
                  ["image", "conversion", "its Python / its C call ms", "its Python / its C call",
                   "its program ms", "its Python / its program", "Python: this / its ms",
                   "this Python / its Python"], against)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
