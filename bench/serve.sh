#!/usr/bin/env bash
# Serving benchmark: morvia --serve on a synthetic 10,000-document cabinet
# against nginx serving the same response bodies as static files, both with
# keep-alive off, measured with wrk in the same run. Prints requests/second
# and mean latency for each page and the ratio morvia / nginx.
#   bench/serve.sh [DURATION_SECONDS] [CONNECTIONS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
duration="${1:-10}"
connections="${2:-16}"
"$root/scripts/setup-deps.sh" --bench
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j2 --target morvia make_cabinet >/dev/null

work="$(mktemp -d /tmp/morvia-serve-bench.XXXXXX)"
cleanup() {
    [ -n "${morvia_pid:-}" ] && kill "$morvia_pid" 2>/dev/null || true
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$root/build/bench/make_cabinet" --docs 10000 --folders 100 --big-folder 1000 "$work/bench.fly" >/dev/null
XDG_CONFIG_HOME="$work/config" "$root/build/src/morvia" --serve "$work/bench.fly" >"$work/serve.out" 2>"$work/serve.err" &
morvia_pid=$!
for _ in $(seq 50); do grep -q listening "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
port="$(sed -n 's|listening on http://127.0.0.1:\([0-9]*\)/|\1|p' "$work/serve.out")"
[ -n "$port" ] || { echo "morvia did not start" >&2; cat "$work/serve.err" >&2; exit 1; }

# The same bodies as static files for nginx.
mkdir -p "$work/www/img"
doc=5000
curl -s "http://127.0.0.1:$port/dir/0" -o "$work/www/dir0.html"
curl -s "http://127.0.0.1:$port/dir/1" -o "$work/www/dir1.html"
curl -s "http://127.0.0.1:$port/$doc" -o "$work/www/doc.html"
curl -s "http://127.0.0.1:$port/img/1.bmp" -o "$work/www/img/1.bmp"
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path $work/tmp;
    types { text/html html; image/bmp bmp; }
    server { listen 127.0.0.1:18180; root $work/www; }
}
CONF
mkdir -p "$work/tmp"
nginx -c "$work/nginx.conf" -p "$work"
sleep 0.3

measure() { # url -> "requests/s latency_ms"
    wrk -t2 -c"$connections" -d"${duration}s" -H "Connection: close" --latency "$1" 2>/dev/null |
        awk '/Requests\/sec/ {rps=$2} /^    Latency/ {lat=$2} END {print rps, lat}'
}

printf "%-28s %12s %10s %12s %10s %8s\n" page "morvia r/s" latency "nginx r/s" latency ratio
for entry in "/dir/0|dir0.html|/dir/0 (top level)" "/dir/1|dir1.html|folder of 1,000 children" \
             "/$doc|doc.html|document page" "/img/1.bmp|img/1.bmp|image"; do
    IFS='|' read -r path file label <<<"$entry"
    read -r ours ourlat <<<"$(measure "http://127.0.0.1:$port$path")"
    read -r theirs theirlat <<<"$(measure "http://127.0.0.1:18180/$file")"
    ratio="$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"
    printf "%-28s %12s %10s %12s %10s %8s\n" "$label" "$ours" "$ourlat" "$theirs" "$theirlat" "$ratio"
done
