#!/usr/bin/env bash
# Downloads a 256 MB file from one loopback server with
# `fernwatch-publish fetch` and with `curl -s -o`, alternately, and prints
# the ratio of the median times (ours / curl's; the target is at most 1.05)
# and the peak memory of fetch for a small and the large file (it must not
# grow with the size: the body streams to the file).
#
# usage: bench/http_fetch.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-7}
publish=$build/bin/fernwatch-publish
[ -x "$publish" ] || { echo "no $publish: build first" >&2; exit 2; }

# Files in memory when /dev/shm can hold them, so that the disk does not
# drown the difference between the clients.
if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')" -gt 2000000 ]; then
  work=$(mktemp -d /dev/shm/http-fetch-XXXXXX)
else
  work=$(mktemp -d)
fi
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/large.bin"
head -c $((16 * 1024 * 1024)) /dev/urandom > "$work/small.bin"
mkdir "$work/out"

python3 "$here/http_serve.py" "$work" "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")"
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

# Prints "seconds peak_kB cpu_seconds" of one command.
measure() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > /dev/null 2>&1
  awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}' "$work/time"
}

ours=()
theirs=()
ours_cpu=()
theirs_cpu=()
measure "$publish" fetch "$base/large.bin" "$work/out/warm" > /dev/null  # warm the page cache
for i in $(seq "$rounds"); do
  read -r t _ c < <(measure "$publish" fetch "$base/large.bin" "$work/out/ours")
  ours+=("$t")
  ours_cpu+=("$c")
  read -r t _ c < <(measure curl -s -o "$work/out/curl" "$base/large.bin")
  theirs+=("$t")
  theirs_cpu+=("$c")
  rm -f "$work/out/ours" "$work/out/curl"
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}")
m_curl=$(median "${theirs[@]}")
c_ours=$(median "${ours_cpu[@]}")
c_curl=$(median "${theirs_cpu[@]}")

"$publish" fetch "$base/large.bin" "$work/out/check" > /dev/null 2>&1
cmp -s "$work/large.bin" "$work/out/check" || { echo "fetched file differs" >&2; exit 1; }
read -r _ mem_large _ < <(measure "$publish" fetch "$base/large.bin" "$work/out/large")
read -r _ mem_small _ < <(measure "$publish" fetch "$base/small.bin" "$work/out/small")

echo "fetch times (s): ${ours[*]}"
echo "curl times (s):  ${theirs[*]}"
echo "median: fetch $m_ours s, curl $m_curl s"
awk -v a="$m_ours" -v b="$m_curl" 'BEGIN {printf "ratio fetch/curl: %.3f (target <= 1.05)\n", a / b}'
awk -v a="$c_ours" -v b="$c_curl" \
  'BEGIN {printf "cpu time (user+sys) median: fetch %.2f s, curl %.2f s, ratio %.3f\n", a, b, a / b}'
echo "peak memory of fetch: 16 MB file ${mem_small} kB, 256 MB file ${mem_large} kB"
