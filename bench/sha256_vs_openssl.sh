#!/usr/bin/env bash
# Times "fernwatch-publish hash --sha256" against `openssl sha256` and
# sha256sum on the same file (1 GiB by default), in alternating rounds, and
# prints each time, the medians and the ratios of the medians (ours /
# theirs: at most 1 means ours is as fast). Fails when the digests differ.
# The file is read once before the rounds, so every round hashes it from
# the page cache.
#
#   bench/sha256_vs_openssl.sh [BUILD_DIR] [ROUNDS] [MIB]
set -euo pipefail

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

nanos() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/ours" && : >"$work/openssl" && : >"$work/sha256sum"
for i in $(seq 1 "$rounds"); do
  a=$(nanos "$tool" hash --sha256 "$file")
  b=$(nanos openssl sha256 -r "$file")
  c=$(nanos sha256sum "$file")
  echo "$a" >>"$work/ours" && echo "$b" >>"$work/openssl" && echo "$c" >>"$work/sha256sum"
  awk -v i="$i" -v a="$a" -v b="$b" -v c="$c" 'BEGIN {
    printf "round %d: fernwatch-publish hash --sha256 %.3f s, openssl sha256 %.3f s, sha256sum %.3f s\n",
           i, a / 1e9, b / 1e9, c / 1e9 }'
done
awk -v a="$(median <"$work/ours")" -v b="$(median <"$work/openssl")" \
    -v c="$(median <"$work/sha256sum")" -v m="$mib" 'BEGIN {
  bytes = m * 1048576
  printf "median: fernwatch-publish %.3f s (%.0f MB/s), openssl sha256 %.3f s (%.0f MB/s), sha256sum %.3f s (%.0f MB/s)\n",
         a / 1e9, bytes * 1e3 / a, b / 1e9, bytes * 1e3 / b, c / 1e9, bytes * 1e3 / c
  printf "ratio fernwatch-publish/openssl: %.2f, fernwatch-publish/sha256sum: %.2f (target: at most 1.00 against openssl)\n",
         a / b, a / c
}'
