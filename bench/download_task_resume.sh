#!/usr/bin/env bash
# A download cut at half on a paced link, then resumed: DownloadFileTask
# (download_task_benchmark --download) fetches a file from nginx limited to
# 20 Mbit/s (limit_rate), is killed once half the file is on disk, and runs
# again. Prints the body bytes nginx sent for each request (its access log)
# and their sum against the file's size (the target is at most 1.05x: the
# second run fetches only the rest), and the time of the resumed run beside
# curl fetching the same rest (--range) through the same server, median of
# ROUNDS alternating rounds.
#
# nginx runs from this script only: its own configuration, pid file and logs
# in a temporary folder, on a free loopback port; the system's service is
# never touched.
#
# usage: bench/download_task_resume.sh [BUILD_DIR] [ROUNDS] [MEGABYTES]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_common.sh"
build=${1:-$here/../build}
rounds=${2:-5}
megabytes=${3:-16}
driver=$build/bin/download_task_benchmark
[ -x "$driver" ] || { echo "no $driver: build first" >&2; exit 2; }
[ -x "$nginx_bin" ] || { echo "no nginx: install the nginx package" >&2; exit 2; }

work=$(mktemp -d)
chmod 755 "$work"
driver_pid=
cleanup() {
  [ -n "$driver_pid" ] && kill -9 "$driver_pid" 2>/dev/null || true
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out" "$work/logs" "$work/tmp"
size=$((megabytes * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/www/file.bin"
chmod 644 "$work/www/file.bin"
digest=$(sha1sum "$work/www/file.bin" | cut -d' ' -f1)
port=$(free_port)

cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
events { worker_connections 64; }
http {
  log_format wire '\$request_uri \$status \$body_bytes_sent \$http_range';
  access_log $work/logs/access.log wire;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    limit_rate 2500k;
  }
}
CONF
nginx_start "http://127.0.0.1:$port/" -p "$work" -c "$work/nginx.conf"
url="http://127.0.0.1:$port/file.bin"
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'; }
sent_total() { awk '{ s += $3 } END { print s + 0 }' "$work/logs/access.log"; }

# Each round's report goes to the terminal (descriptor 3); the sides print
# only their times, which alternate collects.
exec 3>&1
round=0
kept=0
# One download cut at half and resumed: prints the resumed run's time in
# seconds; appends the bytes nginx sent over the file's size to
# $work/ratios.
ours() {
  local out="$work/out/ours.bin" start have sent
  round=$((round + 1))
  rm -f "$out" "$out".*
  : > "$work/logs/access.log"
  kill -USR1 "$nginx_pid"  # reopen the emptied log
  sleep 0.1
  "$driver" --download "$url" "$digest" "$out" > /dev/null 2>&1 &
  driver_pid=$!
  while :; do
    have=$(stat -c %s "$out.partial" 2>/dev/null || echo 0)
    [ "$have" -ge $((size / 2)) ] && break
    kill -0 "$driver_pid" 2>/dev/null || { echo "the first run ended before the cut" >&2; exit 1; }
    sleep 0.01
  done
  kill -9 "$driver_pid"
  wait "$driver_pid" 2>/dev/null || true
  driver_pid=
  kept=$(stat -c %s "$out.partial")
  start=$(now)
  "$driver" --download "$url" "$digest" "$out" > /dev/null 2>&1 || { echo "resume failed" >&2; exit 1; }
  elapsed "$start" "$(now)"
  cmp -s "$work/www/file.bin" "$out" || { echo "resumed file differs" >&2; exit 1; }
  sleep 0.2  # let nginx write its log lines
  sent=$(sent_total)
  awk -v s="$sent" -v f="$size" 'BEGIN { printf "%.4f\n", s / f }' >> "$work/ratios"
  echo "round $round: kept $kept of $size bytes; nginx sent:" >&3
  sed 's/^/  /' "$work/logs/access.log" >&3
}

# curl fetching the same rest through the same server.
theirs() {
  local start
  start=$(now)
  curl -s -o "$work/out/curl.bin" -r "$kept-" "$url"
  elapsed "$start" "$(now)"
}

: > "$work/ratios"
alternate "$rounds" "$work/ours.s" ours "$work/theirs.s" theirs
mapfile -t ratios < "$work/ratios"
mapfile -t ours < "$work/ours.s"
mapfile -t theirs < "$work/theirs.s"

echo "bytes on the wire / file size, per round: ${ratios[*]} (target <= 1.05)"
echo "median: $(printf '%s\n' "${ratios[@]}" | median)"
echo "resumed run (s):          ${ours[*]}"
echo "curl for the same rest (s): ${theirs[*]}"
awk -v a="$(printf '%s\n' "${ours[@]}" | median)" -v b="$(printf '%s\n' "${theirs[@]}" | median)" \
  'BEGIN { printf "median: resumed %.3f s, curl %.3f s, ratio %.3f\n", a, b, a / b }'
