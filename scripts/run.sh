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
    --help|-h|--version|--make-demo) exec "$morvia" "$@" ;;
esac

# The first start shows content: the demonstration cabinet is opened when no
# other cabinet was opened before.
if [ ! -e "演示.fly" ]; then
    "$morvia" --make-demo "演示.fly"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--serve" ]; then
    echo "run.sh: no display found; serving the cabinet headless instead (morvia --serve)" >&2
    exec "$morvia" --serve "$@"
fi
# As root the browser engine runs only without its sandbox.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$morvia" "$@"
