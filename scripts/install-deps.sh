#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. Run as root; safe to repeat.
#   scripts/install-deps.sh          native build and tests
#   scripts/install-deps.sh --all    also the Windows cross build, Wine and the sanitizer builds
set -euo pipefail

native=(cmake ninja-build g++ libboost-filesystem-dev libboost-system-dev libgtest-dev
  libbenchmark-dev time)
extra=(clang-14 libclang-rt-14-dev g++-mingw-w64-i686 dpkg-dev wine wine32 wine64)

export DEBIAN_FRONTEND=noninteractive
packages=("${native[@]}")
if [[ "${1:-}" == "--all" ]]; then
  packages+=("${extra[@]}")
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  # The Windows build compiles Boost.Filesystem from Debian's source package.
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    cat >/etc/apt/sources.list.d/apiset-table-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  fi
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
