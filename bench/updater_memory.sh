#!/usr/bin/env bash
# The updater's peak memory during a fresh installation of packages with
# many small entries (default 1,000, 10,000 and 100,000 files of 20 to 200
# bytes, 100 to a folder, in the runtime beside a real one of java.base),
# served by nginx on loopback; with the growth per entry between the
# smallest and the largest package. The peak is the resident set size the
# updater's process reached (/usr/bin/time -f %M around the updater of the
# bundle the player starts, installs of their own per side).
#
# With BASELINE_BUILD=<another build> (for example of main), the updater of
# that build is measured too, installing the same packages, alternately
# with this one; RUNS (default 3) installs per side and size, medians.
#
# Usage: bench/updater_memory.sh        (ENTRIES="1000 10000 100000")
# Needs a build (build/, or $FERNWATCH_BUILD) with launcher, nativeUpdater,
# fernwatch-publish and jli, and nginx. Target: at most 65536 kB at
# 100,000 entries, flat in the entry count.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/bench_common.sh"
build="${FERNWATCH_BUILD:-$root/build}"
baseline="${BASELINE_BUILD:-}"
runs="${RUNS:-3}"
counts="${ENTRIES:-1000 10000 100000}"
java_home="${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}"
export JAVA_HOME="$java_home"
publish="$build/bin/fernwatch-publish"
for b in "$build" ${baseline:+"$baseline"}; do
  for f in bin/launcher bin/nativeUpdater bin/fernwatch-publish lib/libjli.dylib; do
    [ -f "$b/$f" ] || { echo "updater_memory: missing $b/$f (build first)" >&2; exit 1; }
  done
done
[ -x "$nginx_bin" ] || { echo "updater_memory: nginx not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/fernwatch-memory.XXXXXX")"
cleanup() {
  nginx_stop
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT INT TERM

port="$(free_port)"
host="http://127.0.0.1:$port"
mkdir -p "$work/nginx" "$work/srv"
nginx_static_conf "$work/nginx" "127.0.0.1:$port" "$work/srv"
nginx_start "$host/" -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"

"$root/samples/launcher/make-jar" "$work/launcher.jar" bench
FERNWATCH_RUNTIME_MODULES=java.base \
  "$root/scripts/make-runtime" "$work/runtime" "$build/lib/libjli.dylib" >/dev/null

# A bundle per side whose updater writes its peak memory to
# $FERNWATCH_BENCH_TIME; programs without debug information, as released.
template() {
  local side=$1 from=$2 updater
  mkdir -p "$work/programs-$side/bin"
  for program in launcher nativeUpdater; do
    strip --strip-debug -o "$work/programs-$side/bin/$program" "$from/bin/$program"
  done
  "$root/scripts/make-bundle" "$work/template-$side" --build "$work/programs-$side" >/dev/null
  updater="$work/template-$side/Fernwatch.app/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater"
  mv "$updater" "$updater.real"
  cat >"$updater" <<EOF
#!/bin/sh
exec /usr/bin/time -f %M -o "\$FERNWATCH_BENCH_TIME" "$updater.real" "\$@"
EOF
  chmod 755 "$updater"
}
template this "$build"
[ -z "$baseline" ] || template base "$baseline"

# A release at $work/srv/n$1 whose runtime holds $1 more small files.
release() {
  local n=$1 home="$work/runtimes/n$1/17-bench"
  mkdir -p "$work/runtimes/n$n"
  cp -R "$work/runtime" "$home"
  python3 - "$home/lib/many" "$n" <<'PY'
import os, random, sys
random.seed(7)
base, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = "%s/d%04d" % (base, i // 100)
    if i % 100 == 0:
        os.makedirs(d)
    with open("%s/entry-%06d.txt" % (d, i), "w") as f:
        f.write("x" * random.randint(20, 200))
PY
  mkdir -p "$work/srv/n$n"
  "$publish" build "$work/srv/n$n" --jar "$work/launcher.jar" --runtime "$home" \
    --launcher "$work/programs-this/bin/launcher" \
    --updater "$work/programs-this/bin/nativeUpdater" \
    --base-url "$host/n$n" --release bench >/dev/null
  rm -rf "$work/runtimes/n$n"
}

marker="Fernwatch sample launcher is running"
# One fresh installation with side $1's bundle of release n$2; appends the
# updater's peak (kB) to $work/$1-$2.kb.
install() {
  local side=$1 n=$2 dir="$work/install"
  rm -rf "$dir" && mkdir -p "$dir/home" && cp -R "$work/template-$side/Fernwatch.app" "$dir/"
  rm -f "$dir/time.txt"
  FERNWATCH_BENCH_TIME="$dir/time.txt" HOME="$dir/home" \
    "$dir/Fernwatch.app/Contents/MacOS/launcher" --manifestUrl "$host/n$n/launcher.json" \
    2>&1 | cat >"$dir/out"  # until every process of the installation has ended
  grep -q "$marker" "$dir/out" ||
    { echo "updater_memory: the launcher did not run the sample ($side, $n)" >&2; tail -n 20 "$dir/out" >&2; tail -n 30 "$dir/home/Library/Application Support/fernwatch/"native*log.txt >&2; exit 1; }
  [ -s "$dir/time.txt" ] || { echo "updater_memory: the updater did not run ($side, $n)" >&2; exit 1; }
  tail -1 "$dir/time.txt" >>"$work/$side-$n.kb"
}

sides="this"
[ -z "$baseline" ] || sides="base this"
for n in $counts; do
  release "$n"
  zip="$(sed -n 's/.*"applink" : "\(.*\)".*/\1/p' "$work/srv/n$n/launcher.json")"
  echo "package of $n extra entries: $(curl -sS -o /dev/null -w '%{size_download}' "$zip") bytes"
  for side in $sides; do : >"$work/$side-$n.kb"; done
  for ((i = 0; i < runs; i++)); do
    for side in $sides; do install "$side" "$n"; done
  done
  for side in $sides; do
    echo "  $side: updater peak, median of $runs: $(median <"$work/$side-$n.kb") kB ($(tr '\n' ' ' <"$work/$side-$n.kb"))"
  done
  rm -rf "$work/srv/n$n"
done

first="${counts%% *}"
last="${counts##* }"
for side in $sides; do
  awk -v a="$(median <"$work/$side-$first.kb")" -v b="$(median <"$work/$side-$last.kb")" \
    -v n1="$first" -v n2="$last" -v side="$side" \
    'BEGIN {printf "%s: growth %.1f bytes per entry (%d to %d entries); peak at %d: %.1f MB (target <= 64 MB)\n",
      side, (b - a) * 1024 / (n2 - n1), n1, n2, n2, b / 1024}'
done
