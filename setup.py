"""The build of the wheel that pyproject.toml describes, through the CMake project: it configures
the project in setuptools' build folder (build-wheel/), builds the module's target and installs
the component python, which python/CMakeLists.txt defines, into the wheel's tree. So the wheel
holds what the Debian package holds, built as the project builds it, and the name, version and
summary are those of project() in CMakeLists.txt."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# Not build/, the CMake presets' folder.
BUILD_BASE = "build-wheel"


def project():
    """The name, version and description that CMakeLists.txt's project() gives."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(([\w-]+)\s+VERSION\s+([0-9.]+)\b.*?"
                      r'DESCRIPTION\s+"([^"]*)"\s*\)', text, re.M | re.S)
    if not found:
        raise RuntimeError("CMakeLists.txt: no project() with VERSION and DESCRIPTION")
    return found.groups()


class CMakeBuild(build_ext):
    """Builds apiset_table._native, and lays out the whole package, with CMake."""

    def build_extension(self, ext):
        cmake = os.environ.get("CMAKE", "cmake")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        tree = pathlib.Path(self.build_lib).resolve()
        configure = [cmake, "-S", str(ROOT), "-B", str(build),
                     "-DCMAKE_BUILD_TYPE=Release", "-DAPISET_BUILD_TESTS=OFF",
                     "-DAPISET_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}",
                     # The package alone, at the top of the wheel's tree.
                     "-DAPISET_PYTHON_WHEEL=ON", "-DAPISET_PYTHON_INSTALL_DIR=."]
        if not (build / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(build), "--target", "apiset_table_native"],
                       check=True)
        subprocess.run([cmake, "--install", str(build), "--component", "python", "--strip",
                        "--prefix", str(tree)], check=True)
        built = tree / "apiset_table" / pathlib.Path(self.get_ext_filename(ext.name)).name
        if not built.is_file():
            raise RuntimeError(f"the CMake install gave no {built}")


name, version, description = project()
os.makedirs(BUILD_BASE, exist_ok=True)
setup(
    name=name,
    version=version,
    description=description,
    # The package comes whole from the CMake install, not from setuptools' own search; given here,
    # not as [tool.setuptools] in pyproject.toml, which this setuptools still calls beta.
    packages=[],
    py_modules=[],
    ext_modules=[Extension("apiset_table._native", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
