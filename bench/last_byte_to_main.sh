#!/usr/bin/env bash
# The time from the last byte of a fresh installation's downloads to the
# game's main running, at 100 Mbit/s (RATE), on two kinds of link:
#
# - limit_rate: nginx on loopback pacing each connection (as
#   bench/full_install_paced.sh does);
# - tbf: a shaped link, tc's token bucket filter on one end of a veth pair
#   between two private network namespaces made by this script (server and
#   client), nginx bound inside the server namespace on the veth address the
#   script gives it, the launcher and curl run inside the client namespace.
#   Needs root (ip netns, tc); without it only limit_rate runs.
#
# Each round installs the demo release with the launcher (the time until the
# sample jar says it is running) and fetches the same bytes with curl side
# by side (the manifest, then the package and the jar in parallel, as the
# launcher does); the tail after the last byte is the difference of the
# medians. Rounds alternate; medians of RUNS (default 9) rounds; the spread
# (the difference between the quartiles) tells the noise. PIN, when set,
# is a taskset core list both sides run on. The namespaces, the veth pair
# and nginx are removed at the end whatever happens. Needs a build (build/
# or $FERNWATCH_BUILD) with launcher, nativeUpdater, fernwatch-publish and
# jli. With FERNWATCH_BASE_BUILD naming a second build (an older tree, say),
# its programs are installed too, in the same alternating rounds, so that a
# change is measured against what it changes. With SPLIT=n, n more installs
# of each side on each link run with bench/stamp_preload.c preloaded (a C
# compiler is needed), and bench/last_byte_split.py prints where the tail
# went: the medians of the moments after the last byte at which each step
# was over (the unpack, the swaps, the restart, the virtual machine, main).
# Target: the tail at most 60 ms.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/bench_common.sh"
build="${FERNWATCH_BUILD:-$root/build}"
runs="${RUNS:-9}"
rate="${RATE:-100}"
links="${LINKS:-limit_rate tbf}"
java_home="${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}"
export JAVA_HOME="$java_home"
publish="$build/bin/fernwatch-publish"
for f in bin/launcher bin/nativeUpdater bin/fernwatch-publish lib/libjli.dylib; do
  [ -f "$build/$f" ] || { echo "last_byte_to_main: missing $build/$f (build first)" >&2; exit 1; }
done
[ -x "$nginx_bin" ] || { echo "last_byte_to_main: nginx not installed" >&2; exit 1; }
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")

work="$(mktemp -d "${TMPDIR:-/tmp}/fernwatch-tail.XXXXXX")"
tag="fwt$$"
server_ns="$tag-s" client_ns="$tag-c"
# Private addresses on the veth pair, only inside the two namespaces.
server_ip=10.213.$(($$ % 250)).2 client_ip=10.213.$(($$ % 250)).1
shaped_pid=""
cleanup() {
  nginx_stop
  if [ -n "$shaped_pid" ]; then
    kill "$shaped_pid" 2>/dev/null || true
    wait "$shaped_pid" 2>/dev/null || true
  fi
  ip netns del "$server_ns" 2>/dev/null || true
  ip netns del "$client_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

if [[ " $links " == *" tbf "* ]]; then
  if ! ip netns add "$server_ns" 2>/dev/null; then
    echo "last_byte_to_main: no network namespaces here (not root?): tbf left out" >&2
    links="${links//tbf/}"
  else
    ip netns add "$client_ns"
    ip link add "$tag-0" type veth peer name "$tag-1"
    ip link set "$tag-0" netns "$client_ns"
    ip link set "$tag-1" netns "$server_ns"
    ip -n "$client_ns" addr add "$client_ip/30" dev "$tag-0"
    ip -n "$server_ns" addr add "$server_ip/30" dev "$tag-1"
    for ns in "$client_ns" "$server_ns"; do ip -n "$ns" link set lo up; done
    ip -n "$client_ns" link set "$tag-0" up
    ip -n "$server_ns" link set "$tag-1" up
    # The server's sending side is shaped; the client's requests are small.
    tc -n "$server_ns" qdisc add dev "$tag-1" root tbf rate "${rate}mbit" burst 64kb latency 50ms
  fi
fi

port="$(free_port)"
nginx_static_conf "$work/nginx" "127.0.0.1:$port" "$work/srv" "    location /limit_rate/ { limit_rate $((rate * 125000)); }"
nginx_start "http://127.0.0.1:$port/" -p "$work/nginx/" -c "$work/nginx/nginx.conf" \
  -e "$work/nginx/error.log"
if [[ " $links " == *" tbf "* ]]; then
  nginx_static_conf "$work/nginx-tbf" "$server_ip:$port" "$work/srv"
  ip netns exec "$server_ns" "$nginx_bin" -p "$work/nginx-tbf/" -c "$work/nginx-tbf/nginx.conf" \
    -e "$work/nginx-tbf/error.log" &
  shaped_pid=$!
  for _ in $(seq 100); do
    ip netns exec "$client_ns" curl -s -o /dev/null "http://$server_ip:$port/" && break
    sleep 0.05
  done
fi

"$root/samples/launcher/make-jar" "$work/launcher.jar" bench
FERNWATCH_RUNTIME_MODULES=java.base,java.desktop,java.logging \
  "$root/scripts/make-runtime" "$work/runtimes/17-bench" "$build/lib/libjli.dylib" >/dev/null
sides="ours"
[ -n "${FERNWATCH_BASE_BUILD:-}" ] && sides="ours base"
build_of() { if [ "$1" = base ]; then echo "$FERNWATCH_BASE_BUILD"; else echo "$build"; fi; }
# The programs as a Release build makes them, without debug information,
# in a bundle for each side.
for side in $sides; do
  mkdir -p "$work/programs-$side/bin"
  for program in launcher nativeUpdater; do
    strip --strip-debug -o "$work/programs-$side/bin/$program" "$(build_of "$side")/bin/$program"
  done
  "$root/scripts/make-bundle" "$work/template-$side" --build "$work/programs-$side" >/dev/null
done

host_of() { if [ "$1" = tbf ]; then echo "http://$server_ip:$port"; else echo "http://127.0.0.1:$port"; fi; }
# Runs a command on the link's client side (inside the client namespace for tbf).
on() {
  local link=$1
  shift
  if [ "$link" = tbf ]; then ip netns exec "$client_ns" "${pin[@]}" "$@"; else "${pin[@]}" "$@"; fi
}
for link in $links; do
  for side in $sides; do
    mkdir -p "$work/srv/$link/$side"
    "$publish" build "$work/srv/$link/$side" --jar "$work/launcher.jar" \
      --runtime "$work/runtimes/17-bench" --launcher "$work/programs-$side/bin/launcher" \
      --updater "$work/programs-$side/bin/nativeUpdater" \
      --base-url "$(host_of "$link")/$link/$side" --release bench >/dev/null
  done
done

marker="Fernwatch sample launcher is running"
# One fresh installation over link $1 of side $2 (default ours); prints the
# time in milliseconds until the sample said it runs.
# With stamp_to set, the programs stamp their steps into that file.
ours() {
  local dir="$work/ours" start side="${2:-ours}" preload=()
  rm -rf "$dir" && mkdir -p "$dir/home" && cp -R "$work/template-$side/Fernwatch.app" "$dir/"
  if [ -n "${stamp_to:-}" ]; then
    preload=(env "LD_PRELOAD=$work/stamp_preload.so" "STAMP_FILE=$stamp_to")
  fi
  start=$(now)
  HOME="$dir/home" on "$1" "${preload[@]}" "$dir/Fernwatch.app/Contents/MacOS/launcher" \
    --manifestUrl "$(host_of "$1")/$1/$side/launcher.json" 2>&1 |
    stamp_line "$marker" "$dir/game.ns" >"$dir/out"
  grep -q "$marker" "$dir/out" || { echo "last_byte_to_main: the launcher did not run the sample" >&2; cat "$dir/out" >&2; exit 1; }
  echo $((($(cat "$dir/game.ns") - start) / 1000000))
}
# The same bytes fetched by curl: the manifest, then both files side by side.
transfer() {
  local dir="$work/curl" start end base
  base="$(host_of "$1")/$1/ours"
  local jar zip
  jar="$(sed -n 's/.*"url" : "\(.*\.jar\.lzma\)".*/\1/p' "$work/srv/$1/ours/launcher.json")"
  zip="$(sed -n 's/.*"applink" : "\(.*\)".*/\1/p' "$work/srv/$1/ours/launcher.json")"
  rm -rf "$dir" && mkdir -p "$dir"
  start=$(now)
  on "$1" curl -sSf -o "$dir/launcher.json" "$base/launcher.json"
  on "$1" curl -sSf --no-progress-meter --parallel --parallel-immediate -o "$dir/package.zip" "$zip" \
    -o "$dir/jar.lzma" "$jar"
  end=$(now)
  echo $(((end - start) / 1000000))
}
quartiles() { sort -n | awk '{a[NR]=$1} END {q1=a[int((NR+3)/4)]; q3=a[int((3*NR+3)/4)]; print q3 - q1}'; }

split="${SPLIT:-0}"
if [ "$split" -gt 0 ]; then
  cc -O2 -shared -fPIC -o "$work/stamp_preload.so" "$root/bench/stamp_preload.c" -ldl
fi
read -r first_link _ <<<"$links"
echo "package $(stat -c %s "$work/srv/$first_link/ours/"*.zip) bytes, ${rate} Mbit/s, ${runs} rounds${PIN:+, pinned to cores $PIN}"
for link in $links; do
  rounds=()
  for side in $sides; do
    ours "$link" "$side" >/dev/null  # warm the page cache and the link
    rounds+=("$work/$side.ms" "ours $link $side")
  done
  alternate "$runs" "${rounds[@]}" "$work/curl.ms" "transfer $link"
  c=$(median <"$work/curl.ms")
  echo "$link: curl ${c} ms (spread $(quartiles <"$work/curl.ms")); runs $(tr '\n' ' ' <"$work/curl.ms")"
  for side in $sides; do
    o=$(median <"$work/$side.ms")
    echo "  $side: launcher to the sample running ${o} ms (spread $(quartiles <"$work/$side.ms")); runs $(tr '\n' ' ' <"$work/$side.ms")"
    awk -v o="$o" -v c="$c" 'BEGIN {printf "    after the last byte: %d ms (target <= 60), %.3fx the transfer\n", o - c, o / c}'
  done
  for ((i = 0; i < split; i++)); do
    for side in $sides; do
      stamp_to="$work/stamps-$link-$side-$i" ours "$link" "$side" >/dev/null
    done
  done
  if [ "$split" -gt 0 ]; then
    for side in $sides; do
      python3 "$root/bench/last_byte_split.py" "$link $side" "$work/stamps-$link-$side-"*
    done
  fi
done
