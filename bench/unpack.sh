#!/usr/bin/env bash
# Compares the launcher's unpackers (through fernwatch-publish unlzma/unzip)
# with xz, 7-Zip (7zz) and Info-ZIP unzip on a real Java runtime made by
# scripts/make-runtime (java.base, java.desktop, java.logging), stored in a
# ZIP archive and deflated (as a release packs it), the stored ZIP also
# LZMA-packed with our encoder. Each round runs every tool once, in turn;
# the medians over the rounds and the ratios are printed, then the system
# calls per entry (strace -c -f) and the peak memory of the LZMA unpack
# against the dictionary size the file asks for.
#
# Usage: bench/unpack.sh [BUILD_DIR] [ROUNDS]
#   BUILD_DIR  build directory holding bin/fernwatch-publish and
#              lib/libjli.dylib (default: build)
#   ROUNDS     timed rounds (default: 7)
# Targets: unzip of the deflated runtime <= 0.6x unzip -q; unlzma <= 1.0x
#          xz -d; LZMA peak memory <= dictionary + 1 MiB.
# The many-small-files case is bench/unpack_small_files.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-7}
tool=$build/bin/fernwatch-publish
[[ -x $tool ]] || { echo "missing $tool (build fernwatch-publish first)" >&2; exit 2; }
for cmd in xz zip unzip 7zz strace bc /usr/bin/time; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 2; }
done
source "$here/bench/unpack_common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/fw-unpack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== fixtures in $work"
FERNWATCH_RUNTIME_MODULES=java.base,java.desktop,java.logging \
  "$here/scripts/make-runtime" runtime "$build/lib/libjli.dylib" >/dev/null
entries=$(find runtime | wc -l)
echo "runtime: $(du -sb runtime | cut -f1) bytes, $(find runtime -type f | wc -l) files"
zip -q -r -0 stored.zip runtime
zip -q -r -6 deflated.zip runtime
echo "stored.zip: $(stat -c %s stored.zip) bytes; deflated.zip: $(stat -c %s deflated.zip) bytes"
"$tool" lzma stored.zip stored.zip.lzma
dict=$(od -An -tu4 -j1 -N4 stored.zip.lzma | tr -d ' ')
echo "stored.zip.lzma: $(stat -c %s stored.zip.lzma) bytes, dictionary $dict bytes"

ours_unlzma() { "$tool" unlzma stored.zip.lzma out.zip; }
xz_unlzma() { xz --format=lzma -d -c stored.zip.lzma >out.zip; }
sevenzip_unlzma() { 7zz e -so stored.zip.lzma >out.zip; }

ours_unlzma 2>/dev/null && cmp -s out.zip stored.zip || { echo "unlzma output differs" >&2; exit 1; }
ours_unzip deflated.zip 2>/dev/null && diff -r runtime dest/runtime >/dev/null ||
  { echo "unzip output differs" >&2; exit 1; }

echo "== time (median of $rounds alternating rounds)"
compare "unlzma" "" ours_unlzma xz_unlzma sevenzip_unlzma
compare "unzip deflated (release)" deflated.zip ours_unzip unzip_q sevenzip_x
compare "unzip stored" stored.zip ours_unzip unzip_q sevenzip_x

echo "== system calls ($entries entries)"
syscalls_per_entry deflated.zip "$entries"

echo "== peak memory (max RSS)"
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
rm -rf dest
zipmem=$(rss "$tool" unzip deflated.zip dest)
echo "fernwatch-publish unzip of the runtime: $zipmem KiB (largest entry:" \
  "$(unzip -Zl deflated.zip | awk '$1 ~ /^-/ {print $4}' | sort -n | tail -1) bytes)"
