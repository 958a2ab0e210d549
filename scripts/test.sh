#!/usr/bin/env bash
# Installs what is missing and runs every test pass:
#   1. everything the package holds, built with Debian's hardening flags, and
#      every test (core, command line, the window offscreen and under Xvfb);
#   2. the core tests under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. the core tests built in Release (-O3 finds warnings -O2 does not);
#   4. the program and the benchmarks built with Clang, and the core and
#      command-line tests run on that build;
#   5. the package made from pass 1, checked;
#   6. the C++ sources against .clang-format.
# Every pass runs even when an earlier one failed, so that a window failure
# never hides the sanitizer results. The script ends with a table of passes
# and exits non-zero when any of them failed.
#   MORVIA_PACKAGE_INSTALL_TEST=1 also installs the package with dpkg -i, runs
#   it and removes it again (CI sets it; it changes the machine's packages).
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh --package --clang || { echo "test.sh: the dependencies could not be installed" >&2; exit 1; }

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --no-sandbox}"

logs="test-logs"
mkdir -p "$logs"
names=() runs=() fails=() results=() seconds=()
total_passed=0
total_failed=0

# record NAME RUN FAILED RESULT STARTED
record() {
    names+=("$1") runs+=("$2") fails+=("$3") results+=("$4") seconds+=("$(( $(date +%s) - $5 ))")
}

# Runs ctest in a build folder; prints "RUN FAILED" read from its closing
# line ("N% tests passed, F tests failed out of T"), or nothing when ctest
# ended without one (it crashed or found no test).
run_ctest() {
    local dir="$1" log="$2"
    shift 2
    (cd "$dir" && "$@") 2>&1 | tee "$log" >&2
    sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 \1/p' "$log" | tail -n 1
}

# pass NAME BUILD_DIR "CONFIGURE COMMAND" CTEST ARGS...
# The configure command is evaluated (it may source the release flags).
pass() {
    local name="$1" dir="$2" configure="$3"
    shift 3
    local started log counts
    started=$(date +%s)
    log="$logs/$(echo "$name" | tr -c 'a-zA-Z0-9\n' '-').log"
    echo "==== test.sh: $name"
    if ! (eval "$configure") || ! cmake --build "$dir" -j2; then
        echo "test.sh: $name: the build failed" >&2
        record "$name" 0 0 "build failed" "$started"
        total_failed=$((total_failed + 1))
        return
    fi
    counts="$(run_ctest "$dir" "$log" "$@")"
    if [ -z "$counts" ]; then
        record "$name" 0 0 "no test summary" "$started"
        total_failed=$((total_failed + 1))
        return
    fi
    local run="${counts% *}" failed="${counts#* }"
    total_passed=$((total_passed + run - failed))
    total_failed=$((total_failed + failed))
    if [ "$failed" -eq 0 ] && [ "$run" -gt 0 ]; then
        record "$name" "$run" "$failed" ok "$started"
    else
        [ "$run" -gt 0 ] || total_failed=$((total_failed + 1))
        record "$name" "$run" "$failed" FAILED "$started"
    fi
}

# The package is this build (stripped by CPack): one build of the window is
# enough for a small machine. The flags are given explicitly so that a build
# folder configured before gets them. The benchmarks are built by the Clang
# pass alone.
pass "window build (hardened)" build '
    source scripts/release-flags.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIA_WERROR=ON \
          -DMORVIA_BUILD_BENCH=OFF -DMORVIA_BUILD_GUI_TESTS=ON \
          -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
          -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS"' \
    ctest --output-on-failure -j2 --timeout 600
window_built=$([ "${results[0]}" = "build failed" ] && echo 0 || echo 1)

pass "core, ASan+UBSan" build-asan '
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVIA_SANITIZE=ON -DMORVIA_WERROR=ON \
          -DMORVIA_BUILD_GUI=OFF -DMORVIA_BUILD_BENCH=OFF' \
    env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j2 --timeout 900 -L core

# Users build Release: the core and its tests at -O3 with the same flags.
pass "core, Release -O3" build-release '
    source scripts/release-flags.sh
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVIA_WERROR=ON \
          -DMORVIA_BUILD_GUI=OFF -DMORVIA_BUILD_BENCH=OFF \
          -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
          -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS"' \
    ctest --output-on-failure -j2 --timeout 600 -L core

# The second compiler: Debian's Clang builds the program and the benchmarks
# without a warning, and its core and command line pass their tests. The
# window tests ran in the first pass; they are not built again.
pass "Clang: program, benchmarks" build-clang '
    CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVIA_WERROR=ON \
          -DMORVIA_BUILD_BENCH=ON -DMORVIA_BUILD_GUI_TESTS=OFF' \
    ctest --output-on-failure -j2 --timeout 600 -L "core|cli"

started=$(date +%s)
echo "==== test.sh: package"
if [ "$window_built" = 1 ] && deb="$(scripts/package.sh build)"; then
    if [ "${MORVIA_PACKAGE_INSTALL_TEST:-0}" = 1 ]; then
        check=(scripts/check-package.sh --install "$deb")
    else
        check=(scripts/check-package.sh "$deb")
        echo "test.sh: package not installed (set MORVIA_PACKAGE_INSTALL_TEST=1 to install, run and remove it)"
    fi
    if "${check[@]}"; then
        record "package check" - - ok "$started"
    else
        record "package check" - - FAILED "$started"
        total_failed=$((total_failed + 1))
    fi
else
    record "package check" - - "not built" "$started"
    total_failed=$((total_failed + 1))
fi

# Every source is formatted, so a change that is not shows here.
started=$(date +%s)
echo "==== test.sh: format"
unformatted=0
while IFS= read -r file; do
    clang-format --dry-run --Werror --style=file "$file" >/dev/null 2>&1 || {
        echo "test.sh: not formatted: $file (clang-format -i $file)" >&2
        unformatted=$((unformatted + 1))
    }
done < <(git ls-files '*.cpp' '*.h')
if [ "$unformatted" -eq 0 ]; then
    record "format (.clang-format)" - - ok "$started"
else
    record "format (.clang-format)" - "$unformatted" FAILED "$started"
    total_failed=$((total_failed + 1))
fi

status=0
echo
printf '%-28s %6s %7s %6s  %s\n' pass tests failed time result
for i in "${!names[@]}"; do
    printf '%-28s %6s %7s %5ss  %s\n' "${names[$i]}" "${runs[$i]}" "${fails[$i]}" "${seconds[$i]}" "${results[$i]}"
    [ "${results[$i]}" = ok ] || status=1
done
echo "(logs of each pass's tests in $logs/)"
echo "test.sh: $total_passed passed, $total_failed failed"
exit $status
