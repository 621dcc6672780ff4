#!/usr/bin/env bash
# The Python module as a wheel, built and installed as a user does, offline, with Debian's tools:
# from a copy of the source tree (no build trees), `python3 -m build --no-isolation --wheel`;
# the wheel's files and metadata checked; the wheel installed into a fresh virtual environment
# (--system-site-packages, for Debian's pytest and mypy) and the Python tests run against that
# copy; then `pip install --no-build-isolation .` from the source into another, and the tests
# again.
#   wheel_test.sh SOURCE WORK PYTHON VERSION METADATA
# METADATA is the METADATA file that the build tree installs beside the module (the Debian
# package's), whose fields the wheel's must match. The environment holds the Python tests'
# settings (tests/python/CMakeLists.txt) less PYTHONPATH and APISET_PACKAGE_DIR, set here.
set -euo pipefail
source="$1" work="$2" python="$3" version="$4" metadata="$5"
tests="$source/tests/python"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# run LOG COMMAND...: the command's output to LOG, shown when it fails.
run() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1 || { tail -40 "$log"; echo "FAIL: $*" >&2; exit 1; }
}

rm -rf "$work"
mkdir -p "$work/src"
tar -C "$source" --anchored --exclude='./build*' --exclude=./.git --exclude=./out -cf - . |
  tar -C "$work/src" -xf -
find "$work/src" -type f | sort >"$work/src-before"
# The machine is shared: a few compile jobs, unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
unset PYTHONPATH

(cd "$work/src" && run "$work/build.log" "$python" -m build --no-isolation --wheel \
  --outdir "$work/dist")
tag="$("$python" -c 'import sys, sysconfig
print(f"cp{sys.version_info[0]}{sys.version_info[1]}", sysconfig.get_platform().replace("-", "_").replace(".", "_"))')"
read -r abi platform <<<"$tag"
# Configuration that this setuptools still calls beta warns on every build; setup.py holds it.
if grep -n 'beta\|Beta' "$work/build.log" >&2; then fail "the build warns of beta configuration"; fi
wheel="$work/dist/apiset_table-$version-$abi-$abi-$platform.whl"
[[ -f "$wheel" ]] || { ls "$work/dist" >&2; echo "FAIL: no $wheel" >&2; exit 1; }

# The package's files as the Debian package holds them, and a dist-info whose fields are the
# build tree's; nothing else.
"$python" - "$wheel" "$version" "$metadata" <<'PYTHON' || fail "the wheel's files or metadata"
import email.parser, sys, sysconfig, zipfile
wheel, version, metadata = sys.argv[1:]
names = set(zipfile.ZipFile(wheel).namelist())
info = f"apiset_table-{version}.dist-info"
package = {f"apiset_table/{n}" for n in ("__init__.py", "__main__.py", "_compare.py", "_imports.py",
                                         "_input.py",
                                         "_native.pyi", "_records.py", "_records.pyi",
                                         "py.typed",
                                         "_native" + sysconfig.get_config_var("EXT_SUFFIX"))}
expected = package | {f"{info}/{n}" for n in ("METADATA", "WHEEL", "RECORD", "top_level.txt",
                                              "LICENSE")}
assert names == expected, sorted(names ^ expected)
wheel_fields = email.parser.Parser().parsestr(
    zipfile.ZipFile(wheel).read(f"{info}/METADATA").decode())
with open(metadata) as file:
    ours = email.parser.Parser().parse(file)
for field in ours.keys():
    assert wheel_fields.get_all(field) == ours.get_all(field), (field, wheel_fields.get_all(field),
                                                                ours.get_all(field))
assert wheel_fields["Version"] == version
PYTHON
if "$python" -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); \
  n = [i for i in z.namelist() if i.endswith(".so")][0]; open(sys.argv[2], "wb").write(z.read(n))' \
  "$wheel" "$work/native.so" && objdump -h "$work/native.so" | grep -E ' \.(debug_|comment)'; then
  fail "the wheel's module keeps the sections above"
fi

# pytest_in VENV: the Python tests against the copy that VENV has installed.
pytest_in() {
  local venv="$1" site
  site="$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')"
  APISET_PACKAGE_DIR="$site/apiset_table" APISET_INSTALLED=1 PYTHONDONTWRITEBYTECODE=1 \
    "$venv/bin/python" -m pytest -q -p no:cacheprovider --strict-markers --rootdir="$tests" \
    "$tests" >"$venv.pytest.log" 2>&1 || { cat "$venv.pytest.log"; fail "the tests in $venv"; }
  tail -1 "$venv.pytest.log"
}

"$python" -m venv --system-site-packages "$work/venv-wheel"
run "$work/install-wheel.log" "$work/venv-wheel/bin/python" -m pip install --no-index --no-deps \
  --no-cache-dir "$wheel"
pytest_in "$work/venv-wheel"

"$python" -m venv --system-site-packages "$work/venv-source"
(cd "$work/src" && run "$work/install-source.log" "$work/venv-source/bin/python" -m pip install \
  --no-build-isolation --no-index --no-deps --no-cache-dir .)
pytest_in "$work/venv-source"

# The builds wrote to their own folder (build-wheel/) and nowhere else in the source tree.
find "$work/src" -path "$work/src/build-wheel" -prune -o -type f -print | sort >"$work/src-after"
diff -u "$work/src-before" "$work/src-after" || fail "the builds wrote into the source tree"

if ((failures)); then exit 1; fi
echo "wheel: built, installed twice and tested"
