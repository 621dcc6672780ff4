# Shared by bench/whole_program.sh and bench/figures.sh; sourced, not run.
# Needs scripts/install-deps.sh (with --all for the Windows program) and hyperfine and strace:
#   apt-get install hyperfine strace

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
system="$build/system/Windows/System32"
program="$build/apiset-table"
floor="$build/bench/io-floor"
python_yardstick="$root/bench/apiset_table.py"
runs="${RUNS:-7}"

need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "bench: $tool is missing (scripts/install-deps.sh --all; apt-get install hyperfine strace)" >&2
      exit 1
    fi
  done
}

# A Release build whose system directory is $system, with the module writer and the floor.
build_bench() {
  need cmake ninja hyperfine
  cmake --preset bench -S "$root" -DAPISET_SYSTEM_DIRECTORY="$system" \
    -DAPISET_WINDOWS_DIRECTORY="$(dirname "$system")" >/dev/null
  cmake --build "$build" -j 4 --target apiset-table make-bench-module io-floor >/dev/null
}

# put_module SHAPE COUNT [UNITS]: writes the module into the program's system directory and
# prints its path.
# consumer_program SOURCE OUTPUT WORK: SOURCE (a C++ file of bench/) compiled as a consumer builds,
# against the library installed from the Release build into WORK/prefix.
consumer_program() {
  local source="$1" output="$2" work="$3" pc flags
  cmake --install "$build" --prefix "$work/prefix" --component dev >/dev/null
  pc="$(find "$work/prefix" -name apiset.pc)"
  read -r -a flags <<<"$(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags --libs apiset)"
  c++ -std=c++17 -O2 -o "$output" "$source" "${flags[@]}"
}

put_module() {
  rm -rf "$build/system"
  "$build/bench/make-bench-module" "$system" "$@"
}

# The status the program must end with on a shape: overlapping names that refer to no API set
# fail to load; names that begin with U+0100 stop the report.
expected_status() {
  case "$1" in
    shared-name | sliding-names) echo 1 ;;
    unwritable | win10-sliding) echo 3 ;;
    *) echo 0 ;;
  esac
}

# check_run STATUS REPORT COMMAND...: runs the command once, its output to REPORT, and stops the
# benchmark unless it ends with STATUS.
check_run() {
  local want="$1" report="$2" status=0
  shift 2
  "$@" >"$report" || status=$?
  if ((status != want)); then
    echo "bench: $* ended with status $status, expected $want" >&2
    exit 1
  fi
}

# median_of JSON COMMAND-INDEX: the median wall time, in seconds, of one command of a hyperfine
# export.
median_of() {
  python3 -c 'import json, sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"
}

# peak_kib COMMAND...: the peak resident set size of one run, in KiB, output to /dev/null.
peak_kib() {
  local log
  log="$(mktemp)"
  /usr/bin/time -f %M -o "$log" "$@" >/dev/null || true
  # GNU time puts a line about a nonzero status before the figure.
  tail -1 "$log"
  rm -f "$log"
}
