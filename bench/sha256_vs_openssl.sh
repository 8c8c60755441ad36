#!/usr/bin/env bash
# Times "fernwatch-publish hash --sha256" against `openssl sha256` and
# sha256sum on the same file (1 GiB by default), in alternating rounds, and
# prints the medians and the ratios of the medians (ours / theirs: at most 1
# means ours is as fast). Fails when the digests differ. The file is read
# once before the rounds, so every round hashes it from the page cache.
#
#   bench/sha256_vs_openssl.sh [BUILD_DIR] [ROUNDS] [MIB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/bench_common.sh
. "$here/bench_common.sh"

build=${1:-build}
rounds=${2:-7}
mib=${3:-1024}
tool="$build/bin/fernwatch-publish"
[ -x "$tool" ] || { echo "no $tool; build first" >&2; exit 2; }
command -v openssl >/dev/null || { echo "openssl is missing (scripts/setup installs it)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/input.bin"
head -c $((mib * 1024 * 1024)) /dev/urandom >"$file"

ours=$("$tool" hash --sha256 "$file")
openssl_digest=$(openssl sha256 -r "$file" | cut -d' ' -f1)
sum=$(sha256sum "$file" | cut -d' ' -f1)
if [ "$ours" != "$openssl_digest" ] || [ "$ours" != "$sum" ]; then
  echo "digests differ: fernwatch-publish $ours, openssl $openssl_digest, sha256sum $sum" >&2
  exit 1
fi
echo "digest: $ours (all three), $mib MiB"

# timed COMMAND...: the nanoseconds the command takes.
timed() {
  local start
  start=$(now)
  "$@" >/dev/null
  echo $(($(now) - start))
}
ours_run() { timed "$tool" hash --sha256 "$file"; }
openssl_run() { timed openssl sha256 -r "$file"; }
sum_run() { timed sha256sum "$file"; }

alternate "$rounds" "$work/ours" ours_run "$work/openssl" openssl_run "$work/sha256sum" sum_run
awk -v a="$(median <"$work/ours")" -v b="$(median <"$work/openssl")" \
    -v c="$(median <"$work/sha256sum")" -v m="$mib" -v r="$rounds" 'BEGIN {
  bytes = m * 1048576
  printf "median of %d rounds: fernwatch-publish %.3f s (%.0f MB/s), openssl sha256 %.3f s (%.0f MB/s), sha256sum %.3f s (%.0f MB/s)\n",
         r, a / 1e9, bytes * 1e3 / a, b / 1e9, bytes * 1e3 / b, c / 1e9, bytes * 1e3 / c
  printf "ratio fernwatch-publish/openssl: %.2f, fernwatch-publish/sha256sum: %.2f (target: at most 1.00 against openssl)\n",
         a / b, a / c
}'
