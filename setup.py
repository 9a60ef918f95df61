"""Builds the extension rasttools._rasttools for pip and build (see
pyproject.toml) the one way the project builds it: CMake builds the target
_rasttools of python/CMakeLists.txt (-DRAST_PYTHON=ON) for the interpreter
that runs this, with the library rast and the programs' rules for files by
name linked in as archives, exactly as `cmake --build` and the Debian package
build it; setuptools only puts the file CMake made into the wheel, beside the
package's Python files (python/rasttools/). Everything setuptools and CMake
build goes under build-pip/, away from CMake's own build folders.

CMAKE (the cmake program) and CMAKE_BUILD_PARALLEL_LEVEL (jobs) are taken
from the environment.
"""

import os
import re
import shutil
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


class BuildWithCMake(build_ext):
    """build_ext that has CMake build the extension and copies it in place."""

    def build_extension(self, ext):
        cmake = os.environ.get("CMAKE", "cmake")
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        commands = [
            [
                cmake, "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                "-DRAST_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable,
                "-DRAST_SHARED_LIB=OFF", "-DRAST_TESTS=OFF",
            ],
            [cmake, "--build", build_dir, "--target", "_rasttools", "-j", jobs],
        ]
        for command in commands:
            print(" ".join(command), flush=True)
            subprocess.run(command, check=True, stdout=sys.stdout, stderr=sys.stderr)
        # CMake names the file by the interpreter's SOABI, setuptools by its
        # EXT_SUFFIX: the same name, or the two do not agree on the
        # interpreter.
        target = self.get_ext_fullpath(ext.name)
        built = os.path.join(build_dir, "python", "rasttools", os.path.basename(target))
        if not os.path.isfile(built):
            raise RuntimeError("CMake built no " + built)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(built, target)


# setuptools writes its metadata (egg_info) there too, and needs it to exist.
os.makedirs(os.path.join(ROOT, "build-pip"), exist_ok=True)

setup(
    version=project_version(),
    # Built by CMake (BuildWithCMake): no sources of setuptools' own.
    ext_modules=[Extension("rasttools._rasttools", sources=[])],
    cmdclass={"build_ext": BuildWithCMake},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": os.path.join(ROOT, "build-pip")}},
)
