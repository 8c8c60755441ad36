#!/usr/bin/env bash
# Compares our unzip (fernwatch-publish unzip) with unzip -q and 7zz x on an
# archive of many small files (default 5,000 files of 200 to 4,000 bytes in
# 50 folders, deflated), median of alternating rounds, and counts the system
# calls per entry of ours and of unzip -q with strace -c -f.
#
# Usage: bench/unpack_small_files.sh [BUILD_DIR] [ROUNDS] [FILES]
# Target: at most 0.9x unzip -q.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-7}
files=${3:-5000}
tool=$build/bin/fernwatch-publish
[[ -x $tool ]] || { echo "missing $tool (build fernwatch-publish first)" >&2; exit 2; }
for cmd in zip unzip 7zz strace bc python3; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 2; }
done
source "$here/bench/unpack_common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/fw-small-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$files" <<'PY'
import os, random, sys
random.seed(1)
n = int(sys.argv[1])
words = [b"alpha", b"beta", b"gamma", b"delta", b"\n", b"{", b"}", b"0x1f"]
for i in range(n):
    d = "tree/d%02d" % (i % 50)
    os.makedirs(d, exist_ok=True)
    size = random.randint(200, 4000)
    data = b" ".join(random.choice(words) for _ in range(size // 5))[:size]
    open("%s/f%05d.txt" % (d, i), "wb").write(data)
PY
zip -q -r -6 small.zip tree
entries=$(find tree | wc -l)
echo "small.zip: $(stat -c %s small.zip) bytes, $entries entries"
ours_unzip small.zip 2>/dev/null && diff -r tree dest/tree >/dev/null ||
  { echo "unzip output differs" >&2; exit 1; }

echo "== time (median of $rounds alternating rounds)"
compare "unzip $files small files" small.zip ours_unzip unzip_q sevenzip_x
echo "== system calls"
syscalls_per_entry small.zip "$entries"
