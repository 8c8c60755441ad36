#!/usr/bin/env bash
# Full fresh installation of the demo release (sample launcher jar, private
# runtime made with jlink, the built launcher and updater), from process
# start until the sample has run and every process has ended, against the
# same work by hand with public tools: curl for the manifest and each
# download, xz -d for the packed jar, unzip for the native launcher package,
# then java -cp with the unpacked runtime. Both sides read from the same
# loopback server, alternately, RUNS times each (default 5); prints the
# medians and the ratio (target: at most 1.2).
#
# With BASELINE_BUILD=<another build> (for example of an earlier commit),
# the launcher of that build is measured against this one instead of the
# tools, each installing a release made with its own programs, alternately;
# the ratio this/baseline is printed (target for the staged installation:
# at most 1.05).
#
# Needs a build (build/, or $FERNWATCH_BUILD) with launcher, nativeUpdater,
# fernwatch-publish and jli.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/bench_common.sh"
build="${FERNWATCH_BUILD:-$root/build}"
runs="${RUNS:-5}"
java_home="${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}"
export JAVA_HOME="$java_home"
publish="$build/bin/fernwatch-publish"
for f in bin/launcher bin/nativeUpdater bin/fernwatch-publish lib/libjli.dylib; do
  [ -f "$build/$f" ] || { echo "full_install: missing $build/$f (build first)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/fernwatch-bench.XXXXXX")"
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

baseline="${BASELINE_BUILD:-}"
mkdir -p "$work/srv/release" "$work/srv/baseline"
"$publish" serve "$work/srv" --port 0 --port-file "$work/port" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")/release"
"$root/samples/launcher/make-jar" "$work/launcher.jar" bench
"$root/scripts/make-runtime" "$work/runtimes/17-bench" "$build/lib/libjli.dylib" >/dev/null
"$publish" build "$work/srv/release" --jar "$work/launcher.jar" --runtime "$work/runtimes/17-bench" \
  --launcher "$build/bin/launcher" --updater "$build/bin/nativeUpdater" \
  --base-url "$base" --release bench >/dev/null
"$root/scripts/make-bundle" "$work/template" --build "$build" >/dev/null
if [ -n "$baseline" ]; then
  # Both sides from programs without debug information, so that the two
  # packages differ by the code only, not by the size of its symbols.
  for side in this:"$build" baseline:"$baseline"; do
    mkdir -p "$work/${side%%:*}/bin"
    for prog in launcher nativeUpdater; do
      strip -g -o "$work/${side%%:*}/bin/$prog" "${side#*:}/bin/$prog"
    done
  done
  rm -rf "$work/srv/release"/* "$work/template"
  "$publish" build "$work/srv/release" --jar "$work/launcher.jar" \
    --runtime "$work/runtimes/17-bench" --launcher "$work/this/bin/launcher" \
    --updater "$work/this/bin/nativeUpdater" --base-url "$base" --release bench >/dev/null
  "$root/scripts/make-bundle" "$work/template" --build "$work/this" >/dev/null
  baseline="$work/baseline"
  "$publish" build "$work/srv/baseline" --jar "$work/launcher.jar" \
    --runtime "$work/runtimes/17-bench" --launcher "$baseline/bin/launcher" \
    --updater "$baseline/bin/nativeUpdater" --base-url "${base%/release}/baseline" \
    --release bench >/dev/null
  "$root/scripts/make-bundle" "$work/baseline-template" --build "$baseline" >/dev/null
fi
jar_url="$(sed -n 's/.*"url" : "\(.*\.jar\.lzma\)".*/\1/p' "$work/srv/release/launcher.json")"
zip_url="$(sed -n 's/.*"applink" : "\(.*\)".*/\1/p' "$work/srv/release/launcher.json")"
marker="Fernwatch sample launcher is running"

# One fresh installation by the launcher (of the bundle template $1 from the
# release $2, by default this build's); prints its time in milliseconds.
ours() {
  local dir="$work/ours" start end template="${1:-$work/template}" manifest="${2:-$base}"
  rm -rf "$dir" && mkdir -p "$dir/home" && cp -R "$template/Fernwatch.app" "$dir/"
  start=$(now)
  HOME="$dir/home" "$dir/Fernwatch.app/Contents/MacOS/launcher" --manifestUrl "$manifest/launcher.json" \
    2>&1 | cat >"$dir/out"
  end=$(now)
  grep -q "$marker" "$dir/out" || { echo "full_install: the launcher did not run the sample" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

# The same installation by hand; prints its time in milliseconds.
by_hand() {
  local dir="$work/hand" start end
  rm -rf "$dir" && mkdir -p "$dir/app" "$dir/data"
  start=$(now)
  curl -sSf -o "$dir/launcher.json" "$base/launcher.json"
  curl -sSf -o "$dir/package.zip" "$zip_url"
  curl -sSf -o "$dir/data/launcher.jar.lzma" "$jar_url"
  xz -d --format=lzma "$dir/data/launcher.jar.lzma"
  unzip -q "$dir/package.zip" -d "$dir/app"
  "$dir/app/Contents/runtime/jre-x64/17-bench/bin/java" -cp "$dir/data/launcher.jar" \
    net.fernwatch.launcher.Main >"$dir/out" 2>&1
  end=$(now)
  grep -q "$marker" "$dir/out" || { echo "full_install: java -cp did not run the sample" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

# The baseline build's launcher, installing the release made with it.
theirs() { ours "$work/baseline-template" "${base%/release}/baseline"; }


if [ -n "$baseline" ]; then
  ours >/dev/null
  theirs >/dev/null
  alternate "$runs" "$work/ours.ms" ours "$work/base.ms" theirs
  o=$(median <"$work/ours.ms")
  b=$(median <"$work/base.ms")
  echo "full fresh install, median of $runs: this build ${o} ms, baseline ${b} ms"
  echo "runs: this $(tr '\n' ' ' <"$work/ours.ms")| baseline $(tr '\n' ' ' <"$work/base.ms")"
  awk -v o="$o" -v b="$b" 'BEGIN {printf "ratio %.3f (target <= 1.05)\n", o / b}'
  exit 0
fi

ours >/dev/null  # warm the page cache for both sides
by_hand >/dev/null
alternate "$runs" "$work/ours.ms" ours "$work/hand.ms" by_hand
o=$(median <"$work/ours.ms")
h=$(median <"$work/hand.ms")
echo "full fresh install, median of $runs: launcher ${o} ms, by hand (curl, xz -d, unzip, java -cp) ${h} ms"
echo "runs: launcher $(tr '\n' ' ' <"$work/ours.ms")| by hand $(tr '\n' ' ' <"$work/hand.ms")"
awk -v o="$o" -v h="$h" 'BEGIN {printf "ratio %.2f (target <= 1.2)\n", o / h}'
