"""Builds the extension rasttools._rasttools for pip and build (see
pyproject.toml): the library rast and the programs' rules for files by name
(rast_files, files/) are built first with CMake, as archives compiled
position-independent, and the extension, which uses rast/rast.h and
files/output_c.h only, is linked against them and the C++ runtime. Everything
setuptools builds goes under build-pip/, away from CMake's build folders.

CMAKE (the cmake program) and CMAKE_BUILD_PARALLEL_LEVEL (jobs) are taken
from the environment.
"""

import os
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version rast/rast.h states, the project's."""
    with open(os.path.join(ROOT, "include", "rast", "rast.h"), encoding="utf-8") as f:
        text = f.read()
    parts = [
        re.search(r"^#define RAST_VERSION_%s (\d+)$" % part, text, re.M).group(1)
        for part in ("MAJOR", "MINOR", "PATCH")
    ]
    return ".".join(parts)


class BuildWithLibrary(build_ext):
    """build_ext that first builds librast.a and librast_files.a with CMake."""

    def run(self):
        cmake = os.environ.get("CMAKE", "cmake")
        build_dir = os.path.join(os.path.abspath(self.build_temp), "rast")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        commands = [
            [
                cmake, "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                "-DRAST_SHARED_LIB=OFF", "-DRAST_PYTHON=OFF", "-DRAST_TESTS=OFF",
                "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
            ],
            [cmake, "--build", build_dir, "--target", "rast", "rast_files", "-j", jobs],
        ]
        for command in commands:
            print(" ".join(command), flush=True)
            subprocess.run(command, check=True, stdout=sys.stdout, stderr=sys.stderr)
        # rast_files first: it needs the codec, which the archive after it has.
        archives = [
            os.path.join(build_dir, "files", "librast_files.a"),
            os.path.join(build_dir, "lib", "librast.a"),
        ]
        for archive in archives:
            if not os.path.isfile(archive):
                raise RuntimeError("CMake built no " + archive)
        for extension in self.extensions:
            extension.extra_objects.extend(archives)
        super().run()


# setuptools writes its metadata (egg_info) there too, and needs it to exist.
os.makedirs(os.path.join(ROOT, "build-pip"), exist_ok=True)

setup(
    version=project_version(),
    ext_modules=[
        Extension(
            "rasttools._rasttools",
            sources=["python/_rasttools.c"],
            # The project's root, where "files/output_c.h" is found.
            include_dirs=[os.path.join(ROOT, "include"), ROOT],
            extra_compile_args=[
                "-std=c99", "-fvisibility=hidden", "-Wall", "-Wextra", "-Wpedantic",
            ],
            # The archive is C++: its runtime, which a C link leaves out.
            libraries=["stdc++", "m"],
            # Only PyInit__rasttools leaves the module.
            extra_link_args=[
                "-Wl,--version-script=" + os.path.join(ROOT, "python", "_rasttools.map"),
            ],
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": os.path.join(ROOT, "build-pip")}},
)
