#!/usr/bin/env bash
# Serving benchmark: morvia --serve on synthetic cabinets against nginx serving
# the very same bytes as static files, both with keep-alive off, measured with
# wrk in the same run. Before measuring, one body of each page is fetched from
# both servers and compared byte for byte; any difference stops the run.
#
#   bench/serve.sh [--sizes "10000 100000 1000000"] [--duration S] [--connections C]
#                  [--keep DIR] [--picture-mb M] [--no-build]
# MORVIA_BIN and MAKE_CABINET name other builds of the two programs.
#
# Prints, per cabinet size: the time from start to the first answered /dir/0,
# then requests/second and mean latency of each page kind and the ratio
# morvia / nginx; then the picture of M MiB: peak memory growth (VmHWM) and
# the time of one download against nginx's. Cabinets are kept in DIR
# (default /tmp/morvia-bench-cabinets) and reused by later runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="10000 100000 1000000"
duration=10
connections=16
keep=/tmp/morvia-bench-cabinets
picture_mb=50
build=1
while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) sizes="$2"; shift 2 ;;
        --duration) duration="$2"; shift 2 ;;
        --connections) connections="$2"; shift 2 ;;
        --keep) keep="$2"; shift 2 ;;
        --picture-mb) picture_mb="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        *) echo "usage: $0 [--sizes LIST] [--duration S] [--connections C] [--keep DIR] [--picture-mb M] [--no-build]" >&2
           exit 2 ;;
    esac
done

if [ "$build" = 1 ]; then
    "$root/scripts/setup-deps.sh" --bench
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build" -j2 --target morvia make_cabinet >/dev/null
fi
morvia="${MORVIA_BIN:-$root/build/src/morvia}"
make_cabinet="${MAKE_CABINET:-$root/build/bench/make_cabinet}"
nginx_port=18180

# nginx's workers run as an unprivileged user: everything they serve must be
# readable by others, which a mktemp folder (0700) is not.
work="$(mktemp -d /tmp/morvia-serve-bench.XXXXXX)"
chmod 755 "$work"
mkdir -p "$keep"
# No backup copy of the cabinet competes with the requests being measured.
mkdir -p "$work/config/Morvia" && printf '[Backup]\nEnabled=0\n' >"$work/config/Morvia/Morvia.conf"
morvia_pid=""
cleanup() {
    [ -n "$morvia_pid" ] && kill "$morvia_pid" 2>/dev/null && wait "$morvia_pid" 2>/dev/null || true
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

die() { echo "serve.sh: $*" >&2; exit 1; }

start_morvia() { # cabinet -> sets morvia_pid, port, start_ms
    : >"$work/serve.out"
    start_ns=$(date +%s%N)
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$morvia" --serve "$1" >"$work/serve.out" 2>"$work/serve.err" &
    morvia_pid=$!
    port=""
    for _ in $(seq 12000); do
        port="$(sed -n 's|listening on http://127.0.0.1:\([0-9]*\)/|\1|p' "$work/serve.out" 2>/dev/null)"
        [ -n "$port" ] && break
        kill -0 "$morvia_pid" 2>/dev/null || break
        sleep 0.01
    done
    [ -n "$port" ] || { cat "$work/serve.err" >&2; die "morvia did not start on $1"; }
}

stop_morvia() {
    kill "$morvia_pid" 2>/dev/null || true
    wait "$morvia_pid" 2>/dev/null || true
    morvia_pid=""
}

# Waits for the first complete /dir/0 answer; prints the seconds since start.
first_page_seconds() {
    for _ in $(seq 6000); do
        if [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/dir/0" 2>/dev/null)" = 200 ]; then
            awk -v a="$start_ns" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
            return
        fi
        sleep 0.01
    done
    die "no /dir/0 answer within a minute"
}

fetch_body() { # url file
    local code
    code="$(curl -s -o "$2" -w '%{http_code}' "$1")" || die "cannot fetch $1"
    [ "$code" = 200 ] || die "$1 answered $code"
}

start_nginx() {
    find "$work/www" -type d -exec chmod 755 {} + && find "$work/www" -type f -exec chmod 644 {} +
    mkdir -p "$work/tmp"
    cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    sendfile on;
    client_body_temp_path $work/tmp;
    types { text/html html; image/bmp bmp; image/jpeg jpg; }
    server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
    nginx -c "$work/nginx.conf" -p "$work"
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" 2>/dev/null && return
        sleep 0.05
    done
    die "nginx did not start (see $work/nginx-error.log)"
}

stop_nginx() {
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
    for _ in $(seq 100); do [ -f "$work/nginx.pid" ] || break; sleep 0.05; done
    rm -f "$work/nginx.pid"
}

# The reference must answer with the same bytes as morvia, or the ratio
# compares morvia with something else (an error page, say).
check_same() { # morvia-url nginx-url label
    fetch_body "$1" "$work/ours.body"
    fetch_body "$2" "$work/theirs.body"
    cmp -s "$work/ours.body" "$work/theirs.body" ||
        die "nginx does not serve the bytes morvia serves for $3: $(stat -c %s "$work/ours.body") bytes from morvia, $(stat -c %s "$work/theirs.body") from nginx ($2)"
}

measure() { # url -> "requests/s latency"
    wrk -t2 -c"$connections" -d"${duration}s" -H "Connection: close" "$1" 2>/dev/null |
        awk '/Requests\/sec/ {rps=$2} /^    Latency/ {lat=$2} END {print rps, lat}'
}

status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }

for docs in $sizes; do
    folders=100
    [ "$docs" -ge 1000000 ] && folders=1000
    cabinet="$keep/bench-$docs.fly"
    if [ ! -f "$cabinet" ]; then
        echo "making $cabinet ..."
        "$make_cabinet" --docs "$docs" --folders "$folders" --big-folder 1000 "$cabinet.new" >/dev/null
        mv "$cabinet.new" "$cabinet"
    fi
    start_morvia "$cabinet"
    first="$(first_page_seconds)"

    # A document with a picture and an attachment (every 20th has both).
    doc=$((folders + 1 + (docs / 40) * 20))
    rm -rf "$work/www" && mkdir -p "$work/www/img"
    pages=("/dir/0|dir0.html|/dir/0 (top level)" "/dir/1|dir1.html|folder of 1,000 children"
           "/$doc|doc.html|document page" "/img/1.bmp|img/1.bmp|image")
    start_nginx

    echo
    echo "== $docs documents: open -> first /dir/0 ${first}s"
    printf "%-28s %10s %12s %10s %12s %10s %8s\n" page bytes "morvia r/s" latency "nginx r/s" latency ratio
    for entry in "${pages[@]}"; do
        IFS='|' read -r path file label <<<"$entry"
        # Fetched again right before measuring: another page's requests may
        # have changed this one (a folder's read count shows in its parent).
        fetch_body "http://127.0.0.1:$port$path" "$work/www/$file"
        chmod 644 "$work/www/$file"
        check_same "http://127.0.0.1:$port$path" "http://127.0.0.1:$nginx_port/$file" "$label"
        read -r ours ourlat <<<"$(measure "http://127.0.0.1:$port$path")"
        read -r theirs theirlat <<<"$(measure "http://127.0.0.1:$nginx_port/$file")"
        ratio="$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"
        printf "%-28s %10s %12s %10s %12s %10s %8s\n" "$label" "$(stat -c %s "$work/www/$file")" \
            "$ours" "$ourlat" "$theirs" "$theirlat" "$ratio"
    done
    stop_nginx
    stop_morvia
done

if [ "$picture_mb" -gt 0 ]; then
    cabinet="$keep/picture-$picture_mb.fly"
    if [ ! -f "$cabinet" ]; then
        "$make_cabinet" --docs 10 --folders 2 --big-folder 0 --picture-mb "$picture_mb" "$cabinet.new" \
            | sed -n 's/^picture: //p' >"$keep/picture-$picture_mb.path"
        mv "$cabinet.new" "$cabinet"
    fi
    path="$(cat "$keep/picture-$picture_mb.path")"
    start_morvia "$cabinet"
    first_page_seconds >/dev/null
    rm -rf "$work/www" && mkdir -p "$work/www/img"
    before="$(status_kb "$morvia_pid" VmHWM)"
    fetch_body "http://127.0.0.1:$port$path" "$work/www/img/big.jpg"
    start_nginx
    check_same "http://127.0.0.1:$port$path" "http://127.0.0.1:$nginx_port/img/big.jpg" "the picture"
    after="$(status_kb "$morvia_pid" VmHWM)"
    timed() { # url -> median seconds of 5 downloads
        for _ in 1 2 3 4 5; do curl -s -o /dev/null -w '%{time_total}\n' "$1"; done | sort -n | sed -n 3p
    }
    ours="$(timed "http://127.0.0.1:$port$path")"
    theirs="$(timed "http://127.0.0.1:$nginx_port/img/big.jpg")"
    echo
    echo "== picture of $picture_mb MiB"
    awk -v b="$before" -v a="$after" -v o="$ours" -v t="$theirs" 'BEGIN {
        printf "peak memory (VmHWM) growth: %.1f MiB (before %.1f MiB, after %.1f MiB)\n", (a - b) / 1024, b / 1024, a / 1024
        printf "download: morvia %.3f s, nginx %.3f s, morvia / nginx %.2f\n", o, t, (t > 0 ? o / t : 0) }'
    stop_nginx
    stop_morvia
fi
