#!/usr/bin/env bash
# Compares the launcher's unpackers (through fernwatch-publish unlzma/unzip)
# with xz and Info-ZIP unzip on a Java runtime image made with jlink, stored
# in a ZIP archive (and once deflated), the ZIP then LZMA-packed with our
# encoder. Runs are alternated within one invocation; the medians and their
# ratios are printed, and the peak memory of the LZMA unpack is compared
# with the dictionary size the file asks for.
#
# Usage: bench/unpack.sh [BUILD_DIR] [ROUNDS]
#   BUILD_DIR  build directory holding bin/fernwatch-publish (default: build)
#   ROUNDS     timed runs of each tool (default: 5)
# Targets: LZMA time ratio <= 1.0, ZIP time ratio <= 1.1,
#          LZMA peak memory <= dictionary + 1 MiB.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-5}
tool=$build/bin/fernwatch-publish
[[ -x $tool ]] || { echo "missing $tool (build fernwatch-publish first)" >&2; exit 2; }
for cmd in jlink xz zip unzip /usr/bin/time; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fw-unpack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== fixtures in $work"
jlink --add-modules java.base,java.desktop --strip-debug --no-header-files --no-man-pages \
  --output runtime >/dev/null
echo "runtime: $(du -sb runtime | cut -f1) bytes, $(find runtime -type f | wc -l) files"
zip -q -r -0 stored.zip runtime
zip -q -r -6 deflated.zip runtime
echo "stored.zip: $(stat -c %s stored.zip) bytes; deflated.zip: $(stat -c %s deflated.zip) bytes"
"$tool" lzma stored.zip stored.zip.lzma
dict=$(od -An -tu4 -j1 -N4 stored.zip.lzma | tr -d ' ')
echo "stored.zip.lzma: $(stat -c %s stored.zip.lzma) bytes, dictionary $dict bytes"

# Wall time of one command in seconds (output discarded).
seconds() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {m=(NR+1)/2; print (NR%2) ? a[m] : (a[m-0.5]+a[m+0.5])/2}'; }

ours_unlzma() { "$tool" unlzma stored.zip.lzma out.zip; }
xz_unlzma() { xz --format=lzma -d -c stored.zip.lzma >out.zip; }
ours_unzip() { rm -rf dest; "$tool" unzip "$1" dest; }
info_unzip() { rm -rf dest; unzip -q -o "$1" -d dest; }

# Alternates two commands ROUNDS times; prints "name medianA medianB ratio".
compare() {
  local name=$1 a=$2 b=$3 arg=${4:-} ta=() tb=() i
  "$a" $arg >/dev/null 2>&1; "$b" $arg >/dev/null 2>&1  # warm the page cache
  for ((i = 0; i < rounds; i++)); do
    ta+=("$(seconds "$a" $arg)")
    tb+=("$(seconds "$b" $arg)")
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  printf '%-22s ours %7.3f s  theirs %7.3f s  ratio %.3f\n' "$name" "$ma" "$mb" \
    "$(echo "$ma / $mb" | bc -l)"
}

echo "== time (median of $rounds alternating runs)"
ours_unlzma 2>/dev/null && cmp -s out.zip stored.zip || { echo "unlzma output differs" >&2; exit 1; }
compare "unlzma vs xz -d" ours_unlzma xz_unlzma
compare "unzip stored" ours_unzip info_unzip stored.zip
compare "unzip deflated" ours_unzip info_unzip deflated.zip
ours_unzip deflated.zip 2>/dev/null && diff -r runtime dest/runtime >/dev/null ||
  { echo "unzip output differs" >&2; exit 1; }

echo "== peak memory of the LZMA unpack (max RSS)"
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
head -c 4096 stored.zip >tiny && "$tool" lzma tiny tiny.lzma
base=$(rss "$tool" unlzma tiny.lzma tiny.out)
ours=$(rss "$tool" unlzma stored.zip.lzma out.zip)
theirs=$(rss xz --format=lzma -d -k -c stored.zip.lzma)
limit=$((dict / 1024 + 1024))
echo "fernwatch-publish unlzma: $ours KiB (process baseline on a 4 KiB file: $base KiB)"
echo "xz -d: $theirs KiB; dictionary + 1 MiB: $limit KiB"
echo "unpack's own memory (max RSS - baseline): $((ours - base)) KiB," \
  "$( ((ours - base <= limit)) && echo within || echo OVER) the limit"
