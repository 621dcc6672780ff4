#!/usr/bin/env bash
# `cmake --install` under several prefixes puts the Python package where the interpreter that it
# was built for reads modules under that prefix: /usr/local and /usr among the interpreter's own
# site directories (Debian's lib/python3/dist-packages under /usr), a prefix that it does not read
# in the standard lib/python3.X/site-packages. Each is installed into a scratch DESTDIR, and the
# package imported from there. Then, in a mount namespace of its own whose /usr/local is an
# overlay that writes to a scratch tmpfs (so the machine is never changed), the README's
# `cmake --install build --prefix /usr/local` itself, after which the system python3, with no
# PYTHONPATH, imports the package and runs it.
#   install_test.sh BUILD PYTHON WORK MAKE_SAMPLE_SYSTEM
# PYTHON is the interpreter the build's module is for; MAKE_SAMPLE_SYSTEM writes the module read.
set -euo pipefail
build="$1" python="$2" work="$3" make_sample_system="$4"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
"$make_sample_system" "$work/sample" >/dev/null
module="$work/sample/Windows/System32/apisetschema.dll"
# The interpreter's own account: its site directories, and its version for a prefix it does not
# read.
mapfile -t site_dirs < <("$python" -I -c 'import site; print("\n".join(site.getsitepackages()))')
python_version="$("$python" -I -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
expected_lines="$(cd / && env -i PYTHONPATH="$build/python" "$python" -m apiset_table --lines \
  "$module")"
[[ -n "$expected_lines" ]] || fail "the build tree's module gives no lines of $module"

# The one directory under root that holds the installed package.
package_parent() {
  find "$1" -name __init__.py -path '*/apiset_table/__init__.py' -printf '%h\n' | sed 's#/apiset_table$##'
}

# Imports the package from directory dir (a site directory, or given as PYTHONPATH) with nothing
# else of the environment, and checks its place, version and lines.
check_import() {
  local label="$1" dir="$2" out
  if ! out="$(cd / && env -i ${3:+PYTHONPATH="$3"} PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import importlib.metadata, os, sys
import apiset_table
assert os.path.dirname(apiset_table.__file__) == os.path.join(sys.argv[1], "apiset_table"), \
    apiset_table.__file__
assert importlib.metadata.version("apiset-table") == apiset_table.__version__
' "$dir" 2>&1)"; then
    fail "$label: the package does not import from $dir: $out"
    return
  fi
  out="$(cd / && env -i ${3:+PYTHONPATH="$3"} PYTHONDONTWRITEBYTECODE=1 "$python" -m apiset_table \
    --lines "$module")" || fail "$label: python3 -m apiset_table --lines ended with status $?"
  [[ "$out" == "$expected_lines" ]] || fail "$label: the installed package gives other lines"
}

for prefix in /usr/local /usr "$work/prefix"; do
  destdir="$work/destdir-$(basename "$prefix")"
  DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install --prefix $prefix"; continue; }
  mapfile -t installed < <(package_parent "$destdir")
  if ((${#installed[@]} != 1)); then
    fail "--prefix $prefix: the package is installed ${#installed[@]} times: ${installed[*]}"
    continue
  fi
  dir="${installed[0]#"$destdir"}"
  case "$prefix" in
    /usr)
      # The Debian package's place, which python3-apiset-table is built with.
      [[ "$dir" == /usr/lib/python3/dist-packages ]] || fail "--prefix /usr: the package is in $dir"
      ;;
    /usr/local)
      printf '%s\n' "${site_dirs[@]}" | grep -qxF "$dir" ||
        fail "--prefix /usr/local: $dir is none of the interpreter's site directories: ${site_dirs[*]}"
      ;;
    *)
      [[ "$dir" == "$prefix/lib/python$python_version/site-packages" ]] ||
        fail "--prefix $prefix: the package is in $dir"
      ;;
  esac
  check_import "--prefix $prefix" "$destdir$dir" "$destdir$dir"
done

# The README's install itself, into an overlay of /usr/local.
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "no mount namespace can be made here: cmake --install into /usr/local is not tried"
else
  body() {
    set -uo pipefail
    mkdir -p "$work/layers"
    mount -t tmpfs tmpfs "$work/layers" || exit 77
    mkdir -p "$work/layers/upper" "$work/layers/work"
    mount -t overlay overlay \
      -o "lowerdir=/usr/local,upperdir=$work/layers/upper,workdir=$work/layers/work" /usr/local ||
      exit 77
    # Nothing is installed unless /usr/local is this namespace's overlay.
    [[ "$(findmnt -n -o FSTYPE /usr/local)" == overlay ]] || exit 77
    cmake --install "$build" --prefix /usr/local >"$work/install-usr-local.log" 2>&1 ||
      { cat "$work/install-usr-local.log"; exit 1; }
    [[ -x /usr/local/bin/apiset-table ]] || { echo "no /usr/local/bin/apiset-table"; exit 1; }
    local dir
    dir="$(package_parent "$work/layers/upper" | sed "s#^$work/layers/upper#/usr/local#")"
    check_import "cmake --install --prefix /usr/local" "$dir"
    ((failures == 0))
  }
  export build python work module expected_lines failures
  export -f body fail package_parent check_import
  status=0
  unshare --mount --propagation private bash -c body || status=$?
  if ((status == 77)); then
    echo "no overlay of /usr/local can be made here: cmake --install into /usr/local is not tried"
  elif ((status != 0)); then
    fail "after cmake --install --prefix /usr/local, the system python3 does not run the package"
  fi
fi

if ((failures)); then exit 1; fi
echo "install: the package is where the interpreter reads it under every prefix"
