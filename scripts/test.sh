#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds
# the core tests again with AddressSanitizer + UndefinedBehaviorSanitizer and
# runs them. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --no-sandbox}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIA_WERROR=ON
cmake --build build -j2
(cd build && ctest --output-on-failure -j2 --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVIA_SANITIZE=ON -DMORVIA_WERROR=ON \
      -DMORVIA_BUILD_GUI=OFF -DMORVIA_BUILD_BENCH=OFF
cmake --build build-asan -j2
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j2 --timeout 900 -L core)
# Users build Release: the core and its tests at -O3 must build cleanly too.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVIA_WERROR=ON \
      -DMORVIA_BUILD_GUI=OFF -DMORVIA_BUILD_BENCH=OFF
cmake --build build-release -j2
(cd build-release && ctest --output-on-failure -j2 --timeout 600 -L core)
echo "test.sh: all tests passed"
