"""The extension for pip: the module's sources and the library's, compiled
together with the flags of the CMake build (C++17, no contraction of
floating-point expressions, so the tables come out bit for bit the same)."""

import glob
import os

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)


def relative(paths):
    return sorted(os.path.relpath(p, here) for p in paths)


library = glob.glob(os.path.join(root, "src", "**", "*.cpp"), recursive=True)
module = glob.glob(os.path.join(here, "src", "*.cpp"))

setup(
    ext_modules=[
        Pybind11Extension(
            "dewarping._dewarping",
            relative(module) + relative(library),
            include_dirs=[os.path.join(root, "include"), os.path.join(root, "src")],
            cxx_std=17,
            extra_compile_args=["-ffp-contract=off", "-fvisibility=hidden", "-pthread"],
            extra_link_args=["-pthread"],
        )
    ],
)
