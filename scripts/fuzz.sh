#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
#   scripts/fuzz.sh [SECONDS] [TARGET]   (default 60 seconds, target "request"; also "feed", "sanitize")
# New crashes land in fuzz-out/; keep reproducers in fuzz/corpus/ once fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
target="${2:-request}"
"$root/scripts/setup-deps.sh" --fuzz
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMORVIA_FUZZ=ON \
      -DMORVIA_BUILD_GUI=OFF -DMORVIA_BUILD_TESTS=OFF -DMORVIA_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -j2 --target "fuzz_$target"
mkdir -p "$root/fuzz-out/$target-corpus"
cd "$root/fuzz-out"
exec "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=20000 \
     -artifact_prefix="$root/fuzz-out/" "$root/fuzz-out/$target-corpus" "$root/fuzz/corpus/$target"
