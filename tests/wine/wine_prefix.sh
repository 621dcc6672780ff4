#!/bin/sh
# Makes or removes the throwaway Wine prefix that the Windows program's tests run in.
#   wine_prefix.sh create PREFIX    a fresh 64-bit prefix, its own schema modules kept aside in
#                                   PREFIX/kept/{system32,syswow64}-apisetschema.dll
#   wine_prefix.sh destroy PREFIX   stops its wine server and removes it
set -eu

action="$1"
prefix="$2"
# The Wine variables come from the caller (tests/wine/CMakeLists.txt); a prefix made elsewhere than
# the one they name would not be the one the tests use.
if [ "${WINEPREFIX:-}" != "$prefix" ]; then
  echo "wine_prefix.sh: WINEPREFIX must name $prefix" >&2
  exit 2
fi
unset DISPLAY WAYLAND_DISPLAY

stop_server() {
  if [ -d "$prefix" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w
  fi
}

case "$action" in
  create)
    stop_server
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    # Output goes to a log, as the wine server that wineboot starts outlives it and would hold
    # the test runner's pipes open.
    log="$prefix.log"
    if ! wineboot -i </dev/null >"$log" 2>&1 || ! wineserver -w; then
      cat "$log" >&2
      exit 1
    fi
    windows="$prefix/drive_c/windows"
    test -d "$windows/system32" && test -d "$windows/syswow64"
    # No test may depend on the prefix's own schema modules by chance; the one that reads them
    # puts them back.
    mkdir -p "$prefix/kept"
    for directory in system32 syswow64; do
      mv "$windows/$directory/apisetschema.dll" "$prefix/kept/$directory-apisetschema.dll"
    done
    # One server for all the cases; it ends by itself 30 s after the last of them if the cleanup
    # never runs.
    wineserver -p30 </dev/null >>"$log" 2>&1
    ;;
  destroy)
    stop_server
    rm -rf "$prefix" "$prefix.log"
    ;;
  *)
    echo "usage: wine_prefix.sh create|destroy PREFIX" >&2
    exit 2
    ;;
esac
