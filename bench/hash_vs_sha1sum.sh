#!/usr/bin/env bash
# Times "fernwatch-publish hash" against sha1sum and `openssl sha1` on the
# same 256 MB file, in alternating rounds, and prints each time, the medians
# and the ratios of the medians (theirs / ours: above 1 means ours is
# faster). Fails when the digests differ.
#
#   bench/hash_vs_sha1sum.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

build=${1:-build}
rounds=${2:-7}
tool="$build/bin/fernwatch-publish"
[ -x "$tool" ] || { echo "no $tool; build first" >&2; exit 2; }
command -v openssl >/dev/null || { echo "openssl is missing (scripts/setup installs it)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/input.bin"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$file"

ours=$("$tool" hash "$file")
theirs=$(sha1sum "$file" | cut -d' ' -f1)
openssl_digest=$(openssl sha1 -r "$file" | cut -d' ' -f1)
if [ "$ours" != "$theirs" ] || [ "$ours" != "$openssl_digest" ]; then
  echo "digests differ: fernwatch-publish $ours, sha1sum $theirs, openssl $openssl_digest" >&2
  exit 1
fi
echo "digest: $ours (all three)"

# Nanoseconds one run of the command takes.
nanos() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/ours" && : >"$work/sha1sum" && : >"$work/openssl"
for i in $(seq 1 "$rounds"); do
  a=$(nanos "$tool" hash "$file")
  b=$(nanos sha1sum "$file")
  c=$(nanos openssl sha1 -r "$file")
  echo "$a" >>"$work/ours" && echo "$b" >>"$work/sha1sum" && echo "$c" >>"$work/openssl"
  awk -v i="$i" -v a="$a" -v b="$b" -v c="$c" 'BEGIN {
    printf "round %d: fernwatch-publish hash %.3f s, sha1sum %.3f s, openssl sha1 %.3f s\n",
           i, a / 1e9, b / 1e9, c / 1e9 }'
done
awk -v a="$(median <"$work/ours")" -v b="$(median <"$work/sha1sum")" \
    -v c="$(median <"$work/openssl")" 'BEGIN {
  printf "median: fernwatch-publish hash %.3f s (%.0f MB/s), sha1sum %.3f s (%.0f MB/s), openssl sha1 %.3f s (%.0f MB/s)\n",
         a / 1e9, 256e9 / a, b / 1e9, 256e9 / b, c / 1e9, 256e9 / c
  printf "ratio sha1sum/fernwatch-publish: %.2f, openssl/fernwatch-publish: %.2f (target: at least 1.00)\n",
         b / a, c / a
}'
