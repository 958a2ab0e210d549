#!/usr/bin/env bash
# Sets up, builds and starts Morvia. Without a display it serves the cabinet
# headless (morvia --serve) instead of opening the window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j2 --target morvia
morvia="$root/build/src/morvia"

case "${1:-}" in
    --help|-h|--version) exec "$morvia" "$@" ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--serve" ]; then
    echo "run.sh: no display found; serving the cabinet headless instead (morvia --serve)" >&2
    exec "$morvia" --serve "$@"
fi
exec "$morvia" "$@"
