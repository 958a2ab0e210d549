#!/usr/bin/env bash
# Builds the Debian package morvia_VERSION_amd64.deb and prints its path.
#   scripts/package.sh [BUILD_DIR]    (default: build-package)
# A build folder that is configured already (CI reuses its Release build) is
# built as it stands; a new one is configured for Release with Debian's
# hardening flags. Check the result with scripts/check-package.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-package}"
cd "$root"

scripts/setup-deps.sh --package
if [ ! -f "$build/CMakeCache.txt" ]; then
    source scripts/release-flags.sh
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DMORVIA_BUILD_TESTS=OFF -DMORVIA_BUILD_BENCH=OFF >/dev/null
fi
rm -f "$build"/morvia_*.deb
cmake --build "$build" -j2 --target package >&2
deb=("$build"/morvia_*_amd64.deb)
[ -f "${deb[0]}" ] || { echo "package.sh: no package was written" >&2; exit 1; }
echo "${deb[0]}"
