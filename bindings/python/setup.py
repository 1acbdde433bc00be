"""The C extension lorvantessima._curtain, built on the library's public
header and shared library alone.

Where the library is found, first match:
  LORVANTESSIMA_INCLUDE_DIR and LORVANTESSIMA_LIBRARY_DIR  a build tree
      (the repository's include/ and a CMake tree's src/), for the tests;
  pkg-config lorvantessima  an installed library (liblorvantessima-dev).
The version is the project's one, PROJECT_VERSION in CMakeLists.txt (in a
source tree), else the installed library's pkg-config version.
"""

import os
import re
import shlex
import subprocess
from pathlib import Path

from setuptools import Extension, setup

HERE = Path(__file__).resolve().parent
EXT = Path("ext")


def pkg_config(*args):
    try:
        return subprocess.run(["pkg-config", *args, "lorvantessima"], check=True,
                              capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit(
            "lorvantessima: the library was not found: install liblorvantessima-dev "
            "(pkg-config lorvantessima), or name a build tree with "
            "LORVANTESSIMA_INCLUDE_DIR and LORVANTESSIMA_LIBRARY_DIR") from error


def library_flags():
    include_dir = os.environ.get("LORVANTESSIMA_INCLUDE_DIR")
    library_dir = os.environ.get("LORVANTESSIMA_LIBRARY_DIR")
    if include_dir and library_dir:
        return {"include_dirs": [include_dir], "library_dirs": [library_dir],
                "libraries": ["lorvantessima"]}
    flags = {"include_dirs": [], "library_dirs": [], "libraries": [], "extra_link_args": []}
    for flag in shlex.split(pkg_config("--cflags", "--libs")):
        if flag.startswith("-I"):
            flags["include_dirs"].append(flag[2:])
        elif flag.startswith("-L"):
            flags["library_dirs"].append(flag[2:])
        elif flag.startswith("-l"):
            flags["libraries"].append(flag[2:])
        else:
            flags["extra_link_args"].append(flag)
    return flags


def project_version():
    cmake_lists = HERE.parent.parent / "CMakeLists.txt"
    if cmake_lists.is_file():
        match = re.search(r"project\(lorvantessima VERSION ([0-9.]+)", cmake_lists.read_text())
        if match:
            return match.group(1)
    return pkg_config("--modversion")


VERSION = project_version()

setup(
    version=VERSION,
    package_dir={"": "src"},
    packages=["lorvantessima"],
    package_data={"lorvantessima": ["py.typed", "*.pyi"]},
    zip_safe=False,
    ext_modules=[
        Extension(
            "lorvantessima._curtain",
            sources=[str(EXT / name) for name in
                     ("module.c", "curtain_object.c", "curtain_shape.c", "turned_pictures.c", "picture_view.c",
                      "frame_array.c")],
            depends=[str(EXT / name) for name in
                     ("curtain_object.h", "curtain_shape.h", "turned_pictures.h", "picture_view.h",
                      "frame_array.h")],
            define_macros=[("LORVANTESSIMA_PYTHON_VERSION", f'"{VERSION}"')],
            extra_compile_args=["-std=c11", "-Wall", "-Wextra"],
            **library_flags(),
        )
    ],
)
