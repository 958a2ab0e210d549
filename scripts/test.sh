#!/usr/bin/env bash
# Installs what is missing, builds everything with Debian's hardening flags and
# runs every test; then builds the core tests again with AddressSanitizer +
# UndefinedBehaviorSanitizer and runs them; then builds the core in Release
# (-O3 finds warnings -O2 does not) and runs its tests; then builds everything
# with Clang and runs the core tests; finally packages the first build and
# checks the package. Exits non-zero on any failure.
#   MORVIA_PACKAGE_INSTALL_TEST=1 also installs the package with dpkg -i, runs
#   it and removes it again (CI sets it; it changes the machine's packages).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --package --clang

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --no-sandbox}"

# The package is this build (stripped by CPack): one build of the window is
# enough for a small machine. The flags are given explicitly so that a build
# folder configured before gets them.
(
    source scripts/release-flags.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIA_WERROR=ON \
          -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
          -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS"
)
cmake --build build -j2
(cd build && ctest --output-on-failure -j2 --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVIA_SANITIZE=ON -DMORVIA_WERROR=ON \
      -DMORVIA_BUILD_GUI=OFF -DMORVIA_BUILD_BENCH=OFF
cmake --build build-asan -j2
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j2 --timeout 900 -L core)

# Users build Release: the core and its tests at -O3 with the same flags.
(
    source scripts/release-flags.sh
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVIA_WERROR=ON \
          -DMORVIA_BUILD_GUI=OFF -DMORVIA_BUILD_BENCH=OFF \
          -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
          -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS"
)
cmake --build build-release -j2
(cd build-release && ctest --output-on-failure -j2 --timeout 600 -L core)

# The second compiler: Debian's Clang builds everything without a warning, and
# its core passes the core tests.
CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVIA_WERROR=ON \
      -DMORVIA_BUILD_BENCH=OFF
cmake --build build-clang -j2
(cd build-clang && ctest --output-on-failure -j2 --timeout 600 -L core)

deb="$(scripts/package.sh build)"
if [ "${MORVIA_PACKAGE_INSTALL_TEST:-0}" = 1 ]; then
    scripts/check-package.sh --install "$deb"
else
    scripts/check-package.sh "$deb"
    echo "test.sh: package not installed (set MORVIA_PACKAGE_INSTALL_TEST=1 to install, run and remove it)"
fi
echo "test.sh: all tests passed"
