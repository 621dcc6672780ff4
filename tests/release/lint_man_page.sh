#!/bin/sh
# Lints a man page with mandoc at its strictest useful level; any message fails.
#   lint_man_page.sh MANDOC PAGE
set -u
messages="$("$1" -T lint -W style "$2" 2>&1)"
status=$?
if [ -n "$messages" ] || [ "$status" -ne 0 ]; then
  printf '%s\n' "$messages"
  echo "mandoc ended with status $status" >&2
  exit 1
fi
