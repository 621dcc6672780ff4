#!/usr/bin/env bash
# The deb-src entries that scripts/install-deps.sh derives from apt's sources, on made-up sources
# that apt is pointed at through APT_CONFIG; nothing of the machine's own apt set-up is read.
#   install_deps_test.sh INSTALL_DEPS WORK
set -euo pipefail
script="$1" work="$2"
failures=0

# case NAME: runs --print-deb-src on the sources under $work/NAME/etc and compares with expected.
run_case() {
  local name="$1" root="$work/$1"
  mkdir -p "$root/etc/apt.conf.d" "$root/lists"
  printf 'Dir::Etc "%s/etc/";\nDir::State::lists "%s/lists/";\n' "$root" "$root" >"$root/apt.conf"
  APT_CONFIG="$root/apt.conf" bash "$script" --print-deb-src >"$root/actual"
  sed "s#@ROOT@#$root#g" "$root/expected" >"$root/expected.resolved"
  if diff -u "$root/expected.resolved" "$root/actual"; then
    echo "$name: as expected"
  else
    echo "FAIL: $name" >&2
    failures=$((failures + 1))
  fi
}

rm -rf "$work"

# deb822 stanzas with comments, a disabled stanza, keys in lower case, a keyring written out in
# full; a one-line file with options and a leading blank; files apt does not read; a file this
# script wrote before, which is neither read nor taken for the machine's own deb-src.
root="$work/derived"
mkdir -p "$root/etc/sources.list.d"
cat >"$root/etc/sources.list" <<'LIST'
# deb-src file:/srv/commented/debian bookworm main
deb [arch=amd64 signed-by=/etc/keys/mirror.gpg] file:/srv/mirror/debian bookworm main contrib
  deb file:/srv/mirror/debian-security bookworm-security main

LIST
cat >"$root/etc/sources.list.d/debian.sources" <<'SOURCES'
# A header comment, alone in its paragraph.

Types: deb
# file:/srv/snapshot/archive/debian/20250520T000000Z
URIs: file:/srv/deb/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
Enabled: no
URIs: file:/srv/disabled/debian
Suites: bookworm
Components: main

types: deb
uris: file:/srv/inline/apt
suites: stable
components: main non-free
architectures: amd64
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGexample
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES
echo 'deb file:/srv/ignored/apt stable main' >"$root/etc/sources.list.d/other.list.disabled"
printf 'Types: deb-src\nURIs: file:/srv/stale/\nSuites: x\nComponents: y\n' \
  >"$root/etc/sources.list.d/apiset-table-src.sources"
cat >"$root/expected" <<'EXPECTED'
# @ROOT@/etc/sources.list.d/apiset-table-src.sources
Types: deb-src
URIs: file:/srv/deb/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
uris: file:/srv/inline/apt
suites: stable
components: main non-free
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGexample
 -----END PGP PUBLIC KEY BLOCK-----
# @ROOT@/etc/sources.list.d/apiset-table-src.list
deb-src [arch=amd64 signed-by=/etc/keys/mirror.gpg] file:/srv/mirror/debian bookworm main contrib
deb-src file:/srv/mirror/debian-security bookworm-security main
EXPECTED
run_case derived

# A machine with deb-src entries of its own gets none.
for form in deb822 one-line; do
  root="$work/own-$form"
  mkdir -p "$root/etc/sources.list.d"
  if [[ "$form" == deb822 ]]; then
    printf 'Types: deb deb-src\nURIs: file:/srv/deb/debian\nSuites: bookworm\nComponents: main\n' \
      >"$root/etc/sources.list.d/debian.sources"
  else
    printf 'deb file:/srv/deb/debian bookworm main\ndeb-src file:/srv/deb/debian bookworm main\n' \
      >"$root/etc/sources.list"
  fi
  echo "# none: the machine has its own" >"$root/expected"
  run_case "own-$form"
done

if ((failures)); then exit 1; fi
