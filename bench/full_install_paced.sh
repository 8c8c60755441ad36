#!/usr/bin/env bash
# Fresh installation of the demo release through nginx on loopback, paced
# with limit_rate, against the pure transfer of the same bytes with curl
# through the same server; and, unpaced, against the same work by hand
# (curl, xz -d, unzip, java -cp). The runtime is a real one of java.base,
# java.desktop and java.logging (scripts/make-runtime). Each side is timed
# twice: until everything it started has ended, and until the sample jar
# says it is running (what the player waits for; the sample's own run and
# the process exits are then not counted). Also the peak memory of the
# updater during a fresh install (/usr/bin/time -v), in installs of their
# own after the timed rounds so that the wrapper does not weigh on them.
#
# nginx is started by this script on a free loopback port, with its own
# configuration, pid file and logs in a temporary folder, and always
# stopped at the end. limit_rate paces each connection: the launcher
# fetches the package and the jar side by side, so the transfer it is
# measured against is curl fetching the same two files side by side
# (--parallel); the serial curl time is printed beside it.
#
# Rounds alternate between the sides; medians of RUNS (default 7) rounds.
# RATES lists the paces in Mbit/s (default "100 20"). Needs a build
# (build/, or $FERNWATCH_BUILD) with launcher, nativeUpdater,
# fernwatch-publish and jli. Targets: paced <= 1.05x the transfer,
# unpaced <= 0.7x by hand, updater peak <= 64 MB.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/bench_common.sh"
build="${FERNWATCH_BUILD:-$root/build}"
runs="${RUNS:-7}"
rates="${RATES:-100 20}"
java_home="${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}"
export JAVA_HOME="$java_home"
publish="$build/bin/fernwatch-publish"
for f in bin/launcher bin/nativeUpdater bin/fernwatch-publish lib/libjli.dylib; do
  [ -f "$build/$f" ] || { echo "full_install_paced: missing $build/$f (build first)" >&2; exit 1; }
done
[ -x "$nginx_bin" ] || { echo "full_install_paced: nginx not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/fernwatch-paced.XXXXXX")"
cleanup() {
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

port="$(free_port)"
host="http://127.0.0.1:$port"

# One location per pace, each serving a release published for it.
locations=""
for rate in $rates; do
  # limit_rate counts bytes per second; 1 Mbit/s = 125000 bytes/s.
  locations+="    location /r$rate/ { limit_rate $((rate * 125000)); }"$'\n'
done
mkdir -p "$work/nginx" "$work/srv"
nginx_static_conf "$work/nginx" "127.0.0.1:$port" "$work/srv" "$locations"
nginx_start "$host/" -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"

"$root/samples/launcher/make-jar" "$work/launcher.jar" bench
FERNWATCH_RUNTIME_MODULES=java.base,java.desktop,java.logging \
  "$root/scripts/make-runtime" "$work/runtimes/17-bench" "$build/lib/libjli.dylib" >/dev/null
# The programs as a Release build makes them (README), without debug
# information, in the bundle the player starts as in the release: the test
# build's carry some 13 MB of it (deflated), which no published release
# should, which would make the package a third larger than a real one, and
# which the first start would hash.
mkdir -p "$work/programs/bin"
for program in launcher nativeUpdater; do
  strip --strip-debug -o "$work/programs/bin/$program" "$build/bin/$program"
done
"$root/scripts/make-bundle" "$work/template" --build "$work/programs" >/dev/null
# A second bundle whose updater reports its peak memory through a wrapper.
cp -R "$work/template" "$work/template-memory"
updater="$work/template-memory/Fernwatch.app/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater"
mv "$updater" "$updater.real"
cat >"$updater" <<EOF
#!/bin/sh
exec /usr/bin/time -v -o "\$FERNWATCH_BENCH_TIME" "$updater.real" "\$@"
EOF
chmod 755 "$updater"

for place in $rates free; do
  dir="$work/srv/r$place"
  mkdir -p "$dir"
  "$publish" build "$dir" --jar "$work/launcher.jar" --runtime "$work/runtimes/17-bench" \
    --launcher "$work/programs/bin/launcher" --updater "$work/programs/bin/nativeUpdater" \
    --base-url "$host/r$place" --release bench >/dev/null
done

marker="Fernwatch sample launcher is running"
urls() {
  jar_url="$(sed -n 's/.*"url" : "\(.*\.jar\.lzma\)".*/\1/p' "$work/srv/r$1/launcher.json")"
  zip_url="$(sed -n 's/.*"applink" : "\(.*\)".*/\1/p' "$work/srv/r$1/launcher.json")"
}

# One fresh installation by the launcher from release $1; prints its time
# in milliseconds until everything ended and appends the time until the
# sample said it runs to $work/ours.game.ms. With $2 = memory, the bundle
# whose updater's peak memory goes to $work/peak.kb.
ours() {
  local dir="$work/ours" start end template="$work/template"
  [ "${2:-}" = memory ] && template="$work/template-memory"
  rm -rf "$dir" && mkdir -p "$dir/home" && cp -R "$template/Fernwatch.app" "$dir/"
  rm -f "$dir/game.ns"
  start=$(now)
  FERNWATCH_BENCH_TIME="$dir/time.txt" HOME="$dir/home" \
    "$dir/Fernwatch.app/Contents/MacOS/launcher" --manifestUrl "$host/r$1/launcher.json" \
    2>&1 | stamp_line "$marker" "$dir/game.ns" >"$dir/out"
  end=$(now)
  grep -q "$marker" "$dir/out" || { echo "full_install_paced: the launcher did not run the sample" >&2; cat "$dir/out" >&2; exit 1; }
  if [ "${2:-}" = memory ]; then
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time.txt" >>"$work/peak.kb" 2>/dev/null || true
  fi
  echo $((($(cat "$dir/game.ns") - start) / 1000000)) >>"$work/ours.game.ms"
  echo $(((end - start) / 1000000))
}

# The transfer alone: the manifest, then the package and the jar side by
# side ($2 = parallel) or one after the other ($2 = serial).
transfer() {
  local dir="$work/curl" start end
  urls "$1"
  rm -rf "$dir" && mkdir -p "$dir"
  start=$(now)
  curl -sSf -o "$dir/launcher.json" "$host/r$1/launcher.json"
  if [ "$2" = parallel ]; then
    curl -sSf --no-progress-meter --parallel --parallel-immediate -o "$dir/package.zip" "$zip_url" -o "$dir/jar.lzma" "$jar_url"
  else
    curl -sSf -o "$dir/package.zip" "$zip_url"
    curl -sSf -o "$dir/jar.lzma" "$jar_url"
  fi
  end=$(now)
  echo $(((end - start) / 1000000))
}

# The installation by hand, unpaced.
by_hand() {
  local dir="$work/hand" start end
  urls free
  rm -rf "$dir" && mkdir -p "$dir/app" "$dir/data"
  start=$(now)
  curl -sSf -o "$dir/launcher.json" "$host/rfree/launcher.json"
  curl -sSf -o "$dir/package.zip" "$zip_url"
  curl -sSf -o "$dir/data/launcher.jar.lzma" "$jar_url"
  xz -d --format=lzma "$dir/data/launcher.jar.lzma"
  unzip -q "$dir/package.zip" -d "$dir/app"
  "$dir/app/Contents/runtime/jre-x64/17-bench/bin/java" -cp "$dir/data/launcher.jar" \
    net.fernwatch.launcher.Main 2>&1 | stamp_line "$marker" "$dir/game.ns" >"$dir/out"
  end=$(now)
  grep -q "$marker" "$dir/out" || { echo "full_install_paced: java -cp did not run the sample" >&2; exit 1; }
  echo $((($(cat "$dir/game.ns") - start) / 1000000)) >>"$work/hand.game.ms"
  echo $(((end - start) / 1000000))
}

urls free
echo "package $(stat -c %s "$work/srv/rfree/${zip_url##*/}") bytes, jar $(stat -c %s "$work/srv/rfree/${jar_url##*/}") bytes"
ours free >/dev/null  # warm the page cache for every side
by_hand >/dev/null
: >"$work/peak.kb"

for rate in $rates; do
  : >"$work/ours.game.ms"
  alternate "$runs" "$work/ours.ms" "ours $rate" "$work/par.ms" "transfer $rate parallel" \
    "$work/ser.ms" "transfer $rate serial"
  o=$(median <"$work/ours.ms"); g=$(median <"$work/ours.game.ms")
  p=$(median <"$work/par.ms"); s=$(median <"$work/ser.ms")
  echo "$rate Mbit/s, median of $runs: launcher ${o} ms to the end, ${g} ms to the sample running; curl side by side ${p} ms, curl one after the other ${s} ms"
  echo "  runs: launcher $(tr '\n' ' ' <"$work/ours.ms")| to the sample running $(tr '\n' ' ' <"$work/ours.game.ms")| side by side $(tr '\n' ' ' <"$work/par.ms")| serial $(tr '\n' ' ' <"$work/ser.ms")"
  awk -v o="$o" -v g="$g" -v p="$p" -v s="$s" 'BEGIN {printf "  ratio to the side-by-side transfer: %.3f to the end, %.3f to the sample running (target <= 1.05); %.3f to the serial one\n", o / p, g / p, o / s}'
done
: >"$work/ours.game.ms"
: >"$work/hand.game.ms"

alternate "$runs" "$work/ours.ms" "ours free" "$work/hand.ms" by_hand
o=$(median <"$work/ours.ms"); h=$(median <"$work/hand.ms")
og=$(median <"$work/ours.game.ms"); hg=$(median <"$work/hand.game.ms")
echo "unpaced, median of $runs: launcher ${o} ms to the end, ${og} ms to the sample running; by hand (curl, xz -d, unzip, java -cp) ${h} ms, ${hg} ms"
echo "  runs: launcher $(tr '\n' ' ' <"$work/ours.ms")| by hand $(tr '\n' ' ' <"$work/hand.ms")"
awk -v o="$o" -v h="$h" -v og="$og" -v hg="$hg" 'BEGIN {printf "  ratio %.2f to the end, %.2f to the sample running (target <= 0.7)\n", o / h, og / hg}'
for _ in 1 2 3 4 5; do ours free memory >/dev/null; done
if [ -s "$work/peak.kb" ]; then
  echo "updater peak memory over $(wc -l <"$work/peak.kb") installs: median $(median <"$work/peak.kb") kB, largest $(sort -n "$work/peak.kb" | tail -1) kB (target <= 65536 kB)"
else
  echo "updater peak memory: not measured (the updater wrapper did not run)"
fi
