#!/usr/bin/env bash
# Times "fernwatch-publish hash" against sha1sum on the same 256 MB file,
# alternately, and prints each time and the ratio of the best times
# (sha1sum / ours: above 1 means ours is faster). Fails when the digests
# differ.
#
#   bench/hash_vs_sha1sum.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
tool="$build/bin/fernwatch-publish"
[ -x "$tool" ] || { echo "no $tool; build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/input.bin"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$file"

ours=$("$tool" hash "$file")
theirs=$(sha1sum "$file" | cut -d' ' -f1)
if [ "$ours" != "$theirs" ]; then
  echo "digests differ: fernwatch-publish $ours, sha1sum $theirs" >&2
  exit 1
fi
echo "digest: $ours (both)"

# Nanoseconds one run of the command takes.
nanos() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}

best_ours=0 best_theirs=0
for i in $(seq 1 "$rounds"); do
  t_ours=$(nanos "$tool" hash "$file")
  t_theirs=$(nanos sha1sum "$file")
  awk -v i="$i" -v a="$t_ours" -v b="$t_theirs" \
    'BEGIN { printf "round %d: fernwatch-publish hash %.3f s, sha1sum %.3f s\n", i, a / 1e9, b / 1e9 }'
  if [ "$best_ours" -eq 0 ] || [ "$t_ours" -lt "$best_ours" ]; then best_ours=$t_ours; fi
  if [ "$best_theirs" -eq 0 ] || [ "$t_theirs" -lt "$best_theirs" ]; then best_theirs=$t_theirs; fi
done
awk -v a="$best_ours" -v b="$best_theirs" 'BEGIN {
  printf "best: fernwatch-publish hash %.3f s (%.0f MB/s), sha1sum %.3f s (%.0f MB/s)\n",
         a / 1e9, 256e9 / a, b / 1e9, 256e9 / b
  printf "ratio sha1sum/fernwatch-publish: %.2f (target: at least 1.00)\n", b / a
}'
