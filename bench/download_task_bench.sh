#!/usr/bin/env bash
# Downloads a 256 MB file from one loopback server through DownloadFileTask
# (download_task_benchmark --download: one try, SHA-1 check, a window that
# discards its calls) and with `curl -s -o`, alternately, and prints the
# ratio of the median times (ours / curl's; the target is at most 1.05).
# Prints the peak memory of one run, then runs the progress-handler
# benchmarks, whose not-due case is what every received chunk costs.
#
# usage: bench/download_task_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-7}
driver=$build/bin/download_task_benchmark
[ -x "$driver" ] || { echo "no $driver: build first" >&2; exit 2; }

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/www" "$work/out"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/www/large.bin"
digest=$(sha1sum "$work/www/large.bin" | cut -d' ' -f1)

python3 "$here/http_serve.py" "$work/www" "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")/large.bin"
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

# Seconds one run of the command takes (wall clock, process start included).
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}

ours=()
theirs=()
seconds curl -s -o "$work/out/warm" "$url" > /dev/null  # warm the page cache
for i in $(seq "$rounds"); do
  ours+=("$(seconds "$driver" --download "$url" "$digest" "$work/out/ours.bin")")
  theirs+=("$(seconds curl -s -o "$work/out/curl.bin" "$url")")
  cmp -s "$work/www/large.bin" "$work/out/ours.bin" || { echo "download differs" >&2; exit 1; }
  rm -f "$work/out/ours.bin" "$work/out/curl.bin"
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}")
m_curl=$(median "${theirs[@]}")
echo "DownloadFileTask times (s): ${ours[*]}"
echo "curl times (s):             ${theirs[*]}"
echo "median: DownloadFileTask $m_ours s, curl $m_curl s"
awk -v a="$m_ours" -v b="$m_curl" \
  'BEGIN {printf "ratio DownloadFileTask/curl: %.3f (target <= 1.05)\n", a / b}'

/usr/bin/time -f "%M" -o "$work/mem" "$driver" --download "$url" "$digest" "$work/out/mem.bin"
echo "peak memory of the DownloadFileTask run: $(cat "$work/mem") kB (the body streams; at most 5 MiB wait for the hasher)"

echo
echo "progress handler (ns per call; a chunk is about 16 kB):"
TMPDIR="$work" "$driver" --benchmark_min_time=0.5 2>/dev/null | grep '^BM_'
