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
build=${1:-$here/../build}
rounds=${2:-5}
megabytes=${3:-16}
driver=$build/bin/download_task_benchmark
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$driver" ] || { echo "no $driver: build first" >&2; exit 2; }
[ -x "$nginx" ] || { echo "no nginx: install the nginx package" >&2; exit 2; }

work=$(mktemp -d)
chmod 755 "$work"
nginx_pid=
driver_pid=
cleanup() {
  [ -n "$driver_pid" ] && kill -9 "$driver_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out" "$work/logs" "$work/tmp"
size=$((megabytes * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/www/file.bin"
chmod 644 "$work/www/file.bin"
digest=$(sha1sum "$work/www/file.bin" | cut -d' ' -f1)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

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
"$nginx" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done
url="http://127.0.0.1:$port/file.bin"
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

now() { date +%s%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
sent_total() { awk '{ s += $3 } END { print s + 0 }' "$work/logs/access.log"; }

ours=()
theirs=()
ratios=()
for i in $(seq "$rounds"); do
  out="$work/out/ours.bin"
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
  ours+=("$(elapsed "$start" "$(now)")")
  cmp -s "$work/www/file.bin" "$out" || { echo "resumed file differs" >&2; exit 1; }
  sleep 0.2  # let nginx write its log lines
  sent=$(sent_total)
  ratios+=("$(awk -v s="$sent" -v f="$size" 'BEGIN { printf "%.4f", s / f }')")
  echo "round $i: kept $kept of $size bytes; nginx sent:"
  sed 's/^/  /' "$work/logs/access.log"
  start=$(now)
  curl -s -o "$work/out/curl.bin" -r "$kept-" "$url"
  theirs+=("$(elapsed "$start" "$(now)")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "bytes on the wire / file size, per round: ${ratios[*]} (target <= 1.05)"
echo "median: $(median "${ratios[@]}")"
echo "resumed run (s):          ${ours[*]}"
echo "curl for the same rest (s): ${theirs[*]}"
awk -v a="$(median "${ours[@]}")" -v b="$(median "${theirs[@]}")" \
  'BEGIN { printf "median: resumed %.3f s, curl %.3f s, ratio %.3f\n", a, b, a / b }'
