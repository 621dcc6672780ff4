#!/usr/bin/env bash
# scripts/sample.sh on a machine that has only what a minimal Debian has (its essential and
# required packages) and what `scripts/install-deps.sh --program` installs, with everything those
# depend on: every other package's files are removed, in a mount namespace of its own whose /usr
# is an overlay that writes to a scratch tmpfs (so the machine is never changed), and /usr/local
# is empty as on a fresh system. The sample must configure, build and print the sample system's
# table, the lines that the build tree's Python module reads in the same module.
#   sample_deps_test.sh SOURCE BUILD PYTHON WORK
# Status 77 when this machine cannot make the namespace (no root, no overlayfs): not checked.
set -euo pipefail
source="$1" build="$2" python="$3" work="$4"

rm -rf "$work"
mkdir -p "$work/src" "$work/layers"
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "no mount namespace can be made here" >&2
  exit 77
fi
tar -C "$source" --anchored --exclude='./build*' --exclude=./.git --exclude=./out \
  --exclude=./dist -cf - . | tar -C "$work/src" -xf -

# The sample's packages, as the script installs them.
program="$(bash -c 'eval "$(grep "^program=(" "$1")"; echo "${program[@]}"' _ \
  "$source/scripts/install-deps.sh")"
[[ -n "$program" ]] || { echo "FAIL: no program=(...) in install-deps.sh" >&2; exit 1; }
echo "the sample's packages: $program"

# The files of every installed package outside that set's closure under Depends and Pre-Depends,
# from dpkg's own database; a file that a kept package holds too is kept.
# shellcheck disable=SC2086
"$python" -I - "$work/remove" $program <<'PYTHON'
import glob, os, re, sys

status = open("/var/lib/dpkg/status", encoding="utf-8").read()
packages = {}  # "name:arch" -> fields
real = {}  # name -> ["name:arch", ...]
virtual = {}  # a provided name -> ["name:arch", ...], in dpkg's order
for stanza in status.split("\n\n"):
    fields = dict(re.findall(r"^([\w-]+): ?(.*)$", stanza, re.M))
    if not fields.get("Status", "").endswith(" installed"):
        continue
    key = f"{fields['Package']}:{fields['Architecture']}"
    packages[key] = fields
    real.setdefault(fields["Package"], []).append(key)
    for item in fields.get("Provides", "").split(","):
        if item.strip():
            virtual.setdefault(item.split()[0].split(":")[0], []).append(key)

def satisfiers(name):
    """The package of that name (each architecture installed), else one that provides it."""
    return real.get(name) or virtual.get(name, [])[:1]

keep, queue = set(), []
def want(key):
    if key not in keep:
        keep.add(key)
        queue.append(key)

for key, fields in packages.items():
    if fields.get("Essential") == "yes" or fields.get("Priority") == "required":
        want(key)
for name in sys.argv[2:] + ["apt"]:
    for key in satisfiers(name):
        want(key)
while queue:
    fields = packages[queue.pop()]
    for relation in ("Pre-Depends", "Depends"):
        for group in fields.get(relation, "").split(","):
            choices = [c.split()[0].split(":")[0] for c in group.split("|") if c.strip()]
            for name in choices:
                if satisfiers(name):
                    for key in satisfiers(name):
                        want(key)
                    break

def files(key):
    name, arch = key.split(":")
    for path in (f"/var/lib/dpkg/info/{name}:{arch}.list", f"/var/lib/dpkg/info/{name}.list"):
        if os.path.exists(path):
            return open(path, encoding="utf-8", errors="surrogateescape").read().splitlines()
    return []

kept = {f for key in keep for f in files(key)}
removed = 0
with open(sys.argv[1], "w", encoding="utf-8", errors="surrogateescape") as out:
    for key in packages.keys() - keep:
        for f in files(key):
            if f.startswith("/usr/") and f not in kept and not os.path.isdir(f):
                out.write(f + "\n")
                removed += 1
print(f"{len(keep)} packages kept, {len(packages) - len(keep)} removed ({removed} files)")
PYTHON

body() {
  set -euo pipefail
  mount -t tmpfs tmpfs "$work/layers" || exit 77
  mkdir -p "$work/layers/usr-upper" "$work/layers/usr-work" "$work/layers/local"
  mount -t overlay overlay \
    -o "lowerdir=/usr,upperdir=$work/layers/usr-upper,workdir=$work/layers/usr-work" /usr ||
    exit 77
  # Nothing is removed unless /usr is this namespace's overlay.
  [[ "$(findmnt -n -o FSTYPE /usr)" == overlay ]] || exit 77
  mount --bind "$work/layers/local" /usr/local
  tr '\n' '\0' <"$work/remove" | xargs -0 rm -f
  cd "$work/src"
  env -i PATH=/usr/bin:/bin HOME="$work" CMAKE_BUILD_PARALLEL_LEVEL=4 \
    bash scripts/sample.sh >"$work/stdout" 2>"$work/stderr"
}
export work
export -f body
status=0
unshare --mount --propagation private bash -c body || status=$?
((status == 77)) && { echo "no overlay of /usr can be made here" >&2; exit 77; }
if ((status != 0)); then
  cat "$work/stderr" >&2
  echo "FAIL: scripts/sample.sh ended with status $status on the sample's packages alone" >&2
  exit 1
fi
[[ "$(cat "$work/stderr")" == "exit status: 0" ]] ||
  { cat "$work/stderr" >&2; echo "FAIL: the sample said more than its status" >&2; exit 1; }
# The sample's table, as the build tree's module reads the module that the sample wrote.
module="$work/src/build-sample/sample/Windows/System32/apisetschema.dll"
expected="$(cd / && env -i PYTHONPATH="$build/python" "$python" -m apiset_table --lines "$module")"
[[ -n "$expected" ]] || { echo "FAIL: the module gives no lines" >&2; exit 1; }
if [[ "$(tr -d '\r' <"$work/stdout")" != "$expected" ]]; then
  echo "FAIL: the sample printed other lines than the module's table" >&2
  exit 1
fi
echo "sample: built and run on $(wc -l <"$work/stdout") lines with the sample's packages alone"
