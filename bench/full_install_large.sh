#!/usr/bin/env bash
# Unpaced fresh installation of releases whose runtime package grows: the
# demo release (about 20 MB), and the same runtime padded to packages of
# about 137 MB and 1 GiB (SIZES, in MB; default "20 137 1024"), against the
# streamed work by hand with public tools: curl for the manifest, then curl
# piped into bsdtar unpacking the package beside curl piped into xz -d
# unpacking the jar, then java -cp with the unpacked runtime. Each side is
# timed from its start until the sample jar says it is running.
#
# The padding is what a large runtime holds: mostly incompressible files of
# many sizes (a few KB up to 96 MB, so that both the whole-buffer and the
# streaming inflate and the side-by-side worker for large entries are met)
# and some 15% compressible text (which inflate and write then cost). The
# releases are made by fernwatch-publish build and served by a private
# nginx on a free loopback port (stopped at the end).
#
# Both sides run pinned to the same cores (CORES, default 8-11, for
# taskset -c); the rounds alternate between the sides and the sizes, RUNS
# rounds (default 5); medians are printed with each side's spread (lowest
# and highest), and the ratio. Needs a build (build/, or $FERNWATCH_BUILD)
# with launcher, nativeUpdater, fernwatch-publish and jli, and bsdtar
# (libarchive-tools). With BASELINE_BUILD=<another build> (for example of
# an earlier commit), the launcher of that build is timed too, installing
# the same releases in the same rounds, and the ratio this/baseline is
# printed beside (of the medians, and the median of each round's own
# ratio). KEEP_WORK=1 keeps the releases and the nginx
# configuration in the temporary folder (named at the end), for profiling
# one install by hand. Targets: 1 GiB <= 1.1x by hand, 137 MB <= 1.0x.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/bench_common.sh"
build="${FERNWATCH_BUILD:-$root/build}"
runs="${RUNS:-5}"
sizes="${SIZES:-20 137 1024}"
cores="${CORES:-8-11}"
java_home="${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}"
export JAVA_HOME="$java_home"
publish="$build/bin/fernwatch-publish"
for f in bin/launcher bin/nativeUpdater bin/fernwatch-publish lib/libjli.dylib; do
  [ -f "$build/$f" ] || { echo "full_install_large: missing $build/$f (build first)" >&2; exit 1; }
done
[ -x "$nginx_bin" ] || { echo "full_install_large: nginx not installed" >&2; exit 1; }
command -v bsdtar >/dev/null || { echo "full_install_large: bsdtar not installed (libarchive-tools)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/fernwatch-large.XXXXXX")"
cleanup() {
  nginx_stop
  if [ -n "${KEEP_WORK:-}" ]; then echo "full_install_large: releases kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM

port="$(free_port)"
host="http://127.0.0.1:$port"
mkdir -p "$work/nginx" "$work/srv"
nginx_static_conf "$work/nginx" "127.0.0.1:$port" "$work/srv"
nginx_start "$host/" -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"

"$root/samples/launcher/make-jar" "$work/launcher.jar" bench
FERNWATCH_RUNTIME_MODULES=java.base,java.desktop,java.logging \
  "$root/scripts/make-runtime" "$work/runtime-base" "$build/lib/libjli.dylib" >/dev/null
# The programs as a Release build makes them, without debug information.
mkdir -p "$work/programs/bin"
for program in launcher nativeUpdater; do
  strip --strip-debug -o "$work/programs/bin/$program" "$build/bin/$program"
done
"$root/scripts/make-bundle" "$work/template" --build "$work/programs" >/dev/null
baseline="${BASELINE_BUILD:-}"
if [ -n "$baseline" ]; then
  mkdir -p "$work/baseline/bin"
  for program in launcher nativeUpdater; do
    strip --strip-debug -o "$work/baseline/bin/$program" "$baseline/bin/$program"
  done
  "$root/scripts/make-bundle" "$work/baseline-template" --build "$work/baseline" >/dev/null
fi

# pad DIR BYTES: fills DIR with about BYTES of padding, 85% random files of
# a repeating cycle of sizes, 15% compressible text (log-like lines, which
# deflate to about half).
pad() {
  python3 - "$1" "$2" <<'EOF'
import os, random, sys
out, total = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)
rng = random.Random(27)
cycle = [4 << 10, 24 << 10, 96 << 10, 300 << 10, 1 << 20, 3 << 20, 7 << 20, 12 << 20,
         40 << 10, 160 << 10, 600 << 10, 2 << 20, 5 << 20, 24 << 20, 96 << 20]
left, i = int(total * 0.85), 0
while left > 0:
    size = min(cycle[i % len(cycle)], left)
    with open(os.path.join(out, "blob%04d.bin" % i), "wb") as f:
        f.write(os.urandom(size))
    left -= size
    i += 1
words = ["frame", "texture", "load", "chunk", "entity", "tick", "render", "sound", "region",
         "cache", "shader", "biome", "player", "light", "mesh", "noise", "seed", "level"]
left, j = int(total * 0.15), 0
while left > 0:
    size = min([64 << 10, 700 << 10, 3 << 20, 10 << 20][j % 4], left)
    lines, n = [], 0
    while n < size:
        line = "%08d %s.%s=%d %s %x\n" % (rng.randrange(10**8), rng.choice(words),
                rng.choice(words), rng.randrange(100000), rng.choice(words), rng.getrandbits(32))
        lines.append(line)
        n += len(line)
    with open(os.path.join(out, "text%04d.properties" % j), "w") as f:
        f.write("".join(lines)[:size])
    left -= size
    j += 1
EOF
}

# The release of about $1 MB, published under /s$1/.
base_package=""
for size in $sizes; do
  runtime="$work/runtimes-$size/17-bench"
  mkdir -p "${runtime%/*}"
  cp -R "$work/runtime-base" "$runtime"
  if [ -z "$base_package" ]; then
    mkdir -p "$work/srv/probe"
    "$publish" build "$work/srv/probe" --jar "$work/launcher.jar" --runtime "$runtime" \
      --launcher "$work/programs/bin/launcher" --updater "$work/programs/bin/nativeUpdater" \
      --base-url "$host/probe" --release bench >/dev/null
    base_package=$(stat -c %s "$work/srv/probe/$(sed -n 's/.*"applink" : ".*\/\(.*\)".*/\1/p' "$work/srv/probe/launcher.json")")
    rm -rf "$work/srv/probe"
  fi
  # The padding's share of the package: the incompressible part whole, the
  # text at about half.
  want=$((size * 1048576 - base_package))
  [ "$want" -le 0 ] || pad "$runtime/lib/assets" $((want * 100 / 92))
  mkdir -p "$work/srv/s$size"
  "$publish" build "$work/srv/s$size" --jar "$work/launcher.jar" --runtime "$runtime" \
    --launcher "$work/programs/bin/launcher" --updater "$work/programs/bin/nativeUpdater" \
    --base-url "$host/s$size" --release bench >/dev/null
  rm -rf "$work/runtimes-$size"
done

marker="Fernwatch sample launcher is running"
urls() {
  jar_url="$(sed -n 's/.*"url" : "\(.*\.jar\.lzma\)".*/\1/p' "$work/srv/s$1/launcher.json")"
  zip_url="$(sed -n 's/.*"applink" : "\(.*\)".*/\1/p' "$work/srv/s$1/launcher.json")"
}

# One fresh installation by the launcher of release $1 (from the bundle
# template $2, by default this build's); prints the time in milliseconds
# until the sample said it runs.
ours() {
  local dir="$work/ours" start template="${2:-$work/template}"
  rm -rf "$dir" && mkdir -p "$dir/home" && cp -R "$template/Fernwatch.app" "$dir/"
  rm -f "$dir/game.ns"
  start=$(now)
  HOME="$dir/home" taskset -c "$cores" "$dir/Fernwatch.app/Contents/MacOS/launcher" \
    --manifestUrl "$host/s$1/launcher.json" 2>&1 | stamp_line "$marker" "$dir/game.ns" >"$dir/out"
  grep -q "$marker" "$dir/out" || { echo "full_install_large: the launcher did not run the sample" >&2; cat "$dir/out" >&2; exit 1; }
  echo $((($(cat "$dir/game.ns") - start) / 1000000))
}

# The same by hand, streamed: the package into bsdtar beside the jar into
# xz, then java -cp. Read from a pipe, bsdtar sees only the local headers,
# which hold no file modes: the runtime's programs are marked executable
# by hand.
by_hand() {
  local dir="$work/hand" start
  urls "$1"
  rm -rf "$dir" && mkdir -p "$dir/app" "$dir/data"
  rm -f "$dir/game.ns"
  start=$(now)
  taskset -c "$cores" bash -c '
    set -eo pipefail
    curl -sSf -o "$1/launcher.json" "$2"
    curl -sSf "$3" | bsdtar -xf - -C "$1/app" &
    zip=$!
    curl -sSf "$4" | xz -d --format=lzma >"$1/data/launcher.jar" &
    jar=$!
    wait $zip
    wait $jar
    chmod +x "$1"/app/Contents/runtime/jre-x64/17-bench/bin/*
    exec "$1/app/Contents/runtime/jre-x64/17-bench/bin/java" -cp "$1/data/launcher.jar" \
      net.fernwatch.launcher.Main' by_hand "$dir" "$host/s$1/launcher.json" "$zip_url" "$jar_url" \
    2>&1 | stamp_line "$marker" "$dir/game.ns" >"$dir/out"
  grep -q "$marker" "$dir/out" || { echo "full_install_large: the by-hand install did not run the sample" >&2; cat "$dir/out" >&2; exit 1; }
  echo $((($(cat "$dir/game.ns") - start) / 1000000))
}

sides=()
for size in $sizes; do
  urls "$size"
  echo "s$size: package $(stat -c %s "$work/srv/s$size/${zip_url##*/}") bytes, $(unzip -Z1 "$work/srv/s$size/${zip_url##*/}" | wc -l) entries"
  ours "$size" >/dev/null  # warm the page cache for both sides
  by_hand "$size" >/dev/null
  sides+=("$work/ours.$size.ms" "ours $size" "$work/hand.$size.ms" "by_hand $size")
  if [ -n "$baseline" ]; then
    ours "$size" "$work/baseline-template" >/dev/null
    sides+=("$work/base.$size.ms" "ours $size $work/baseline-template")
  fi
done
alternate "$runs" "${sides[@]}"

spread() { sort -n | awk '{a[NR]=$1} END {printf "%s-%s", a[1], a[NR]}'; }
for size in $sizes; do
  o=$(median <"$work/ours.$size.ms"); h=$(median <"$work/hand.$size.ms")
  echo "about $size MB, median of $runs on cores $cores: launcher ${o} ms (range $(spread <"$work/ours.$size.ms")), by hand (curl | bsdtar beside curl | xz -d, java -cp) ${h} ms (range $(spread <"$work/hand.$size.ms"))"
  echo "  runs: launcher $(tr '\n' ' ' <"$work/ours.$size.ms")| by hand $(tr '\n' ' ' <"$work/hand.$size.ms")"
  awk -v o="$o" -v h="$h" 'BEGIN {printf "  ratio %.3f\n", o / h}'
  if [ -n "$baseline" ]; then
    b=$(median <"$work/base.$size.ms")
    echo "  baseline launcher ${b} ms (range $(spread <"$work/base.$size.ms")), runs $(tr '\n' ' ' <"$work/base.$size.ms")"
    awk -v o="$o" -v b="$b" -v h="$h" 'BEGIN {printf "  baseline ratio to by hand %.3f; this/baseline %.3f\n", b / h, o / b}'
    # The same round's times side by side, which a load shared by both
    # sides of one round weighs on less than the medians.
    pr=$(paste "$work/ours.$size.ms" "$work/base.$size.ms" | awk '{print $1 / $2}' | median)
    echo "  median of the rounds' own ratios this/baseline: $pr"
  fi
done
