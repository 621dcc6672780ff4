#!/usr/bin/env bash
# Installs python3-apiset-table with dpkg, imports it, and purges it again, on the machine's own
# Debian but in a mount namespace of its own, where /usr, /var and /etc are overlays whose writes
# go to a scratch tmpfs: the machine itself is never changed. Checks that the install
# byte-compiled the module (py3compile), that importlib.metadata finds its version, and that the
# purge leaves no file behind and dpkg says nothing about one.
#   install_in_overlay.sh DEB VERSION WORK
# Status 77 when this machine cannot make the namespace (no root, no overlayfs): not checked.
set -euo pipefail
deb="$1" version="$2" work="$3"

rm -rf "$work"
mkdir -p "$work/layers"
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "no mount namespace can be made here" >&2
  exit 77
fi

# The body runs inside the namespace, as root of this machine.
body() {
  local layers="$work/layers" dir
  mount -t tmpfs tmpfs "$layers"
  for dir in usr var etc; do
    mkdir -p "$layers/$dir-upper" "$layers/$dir-work"
    mount -t overlay overlay \
      -o "lowerdir=/$dir,upperdir=$layers/$dir-upper,workdir=$layers/$dir-work" "/$dir" ||
      exit 77
  done
  local failures=0
  fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
  }
  local package=/usr/lib/python3/dist-packages/apiset_table
  dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
  for module in __init__ __main__ _imports _input _records; do
    compgen -G "$package/__pycache__/$module.cpython-*.pyc" >/dev/null ||
      fail "the install did not byte-compile $module.py"
  done
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import importlib.metadata, sys
import apiset_table
assert apiset_table.__file__.startswith("/usr/lib/python3/dist-packages/"), apiset_table.__file__
found = importlib.metadata.version("apiset-table")
assert found == apiset_table.__version__ == sys.argv[1], (found, apiset_table.__version__)
' "$version" || fail "the installed module or its version"
  [[ "$(/usr/bin/python3 -m apiset_table --version)" == "apiset_table $version" ]] ||
    fail "python3 -m apiset_table --version"
  dpkg --purge python3-apiset-table >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
  if grep -i "warning" "$work/purge.log"; then fail "dpkg warned on the purge"; fi
  local left
  left="$(find /usr/lib/python3/dist-packages -maxdepth 1 -name 'apiset_table*')"
  [[ -z "$left" ]] || fail "the purge left $left"
  [[ ! -e /usr/share/doc/python3-apiset-table ]] || fail "the purge left the documentation"
  ((failures == 0))
}

export deb version work
export -f body
status=0
unshare --mount --propagation private bash -c body || status=$?
if ((status == 0)); then echo "python3-apiset-table: installed, byte-compiled and purged clean"; fi
exit "$status"
