#!/usr/bin/env bash
# Runs a GUI test program on a virtual X display with a real window manager
# (openbox), as a person's desktop has: maximising, frames and focus then
# behave as they do for users, which the offscreen platform cannot show.
#   tests/gui/run-with-wm.sh PROGRAM [ARGS...]
set -euo pipefail
program=$1
shift
exec xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    # The window manager owns the screen before the program maps its window.
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    QT_QPA_PLATFORM=xcb "$@"
    status=$?
    kill $wm 2>/dev/null || true
    exit $status
' bash "$program" "$@"
