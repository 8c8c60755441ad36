#!/usr/bin/env bash
# What a failing primary server costs a fresh installation when the release
# names a mirror: the demo release published with its own address on a
# primary (bench/http_serve.py) and a mirror (fernwatch-publish serve of
# the same folder, the same paths), installed by the real launcher and
# updater while the primary is healthy, refuses connections (the manifest
# then comes from the launcher's second manifest address), answers 503 for
# the package, or stalls half-way through it. Prints the median time of
# ROUNDS (default 3) alternating rounds of each, and what each failure adds
# to the healthy install against the transfer's idle time-out (30 s): the
# goal is that failover adds at most one time-out.
#
# Needs a build (build/, or $FERNWATCH_BUILD) with launcher, nativeUpdater,
# fernwatch-publish and jli; python3.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/bench_common.sh"
build="${FERNWATCH_BUILD:-$root/build}"
rounds="${ROUNDS:-3}"
publish="$build/bin/fernwatch-publish"
for f in bin/launcher bin/nativeUpdater bin/fernwatch-publish lib/libjli.dylib; do
  [ -f "$build/$f" ] || { echo "mirror_failover: missing $build/$f (build first)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/fernwatch-bench.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

serve() {  # serve NAME MODE: a primary of the release folder failing in MODE
  "$root/bench/http_serve.py" "$work/srv" "$work/$1.port" "$2" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$1.port" ] && break; sleep 0.05; done
}
mkdir -p "$work/srv"
"$publish" serve "$work/srv" --port 0 --port-file "$work/mirror.port" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/mirror.port" ] && break; sleep 0.05; done
mirror="http://127.0.0.1:$(cat "$work/mirror.port")"
for mode in ok 503 stall; do serve "$mode" "$mode"; done
down="http://127.0.0.1:$(free_port)"

"$root/samples/launcher/make-jar" "$work/launcher.jar" bench
"$root/scripts/make-runtime" "$work/runtimes/17-bench" "$build/lib/libjli.dylib" >/dev/null
"$root/scripts/make-bundle" "$work/template" --build "$build" >/dev/null
# One release folder per primary, each naming its primary's address: the
# primaries and the mirror serve them all.
for mode in ok 503 stall down; do
  if [ "$mode" = down ]; then base="$down"; else base="http://127.0.0.1:$(cat "$work/$mode.port")"; fi
  "$publish" build "$work/srv/$mode" --jar "$work/launcher.jar" --runtime "$work/runtimes/17-bench" \
    --launcher "$build/bin/launcher" --updater "$build/bin/nativeUpdater" \
    --base-url "$base/$mode" --release bench --mirror "$mirror" >/dev/null
done
marker="Fernwatch sample launcher is running"

install() {  # install MODE: a fresh install from MODE's primary; prints ms
  local dir="$work/run-$1" start end manifest
  if [ "$1" = down ]; then
    manifest="$down/down/launcher.json $mirror/down/launcher.json"
  else
    manifest="http://127.0.0.1:$(cat "$work/$1.port")/$1/launcher.json"
  fi
  rm -rf "$dir" && mkdir -p "$dir/home" && cp -R "$work/template/Fernwatch.app" "$dir/"
  start=$(now)
  HOME="$dir/home" "$dir/Fernwatch.app/Contents/MacOS/launcher" --manifestUrl "$manifest" \
    2>&1 | cat >"$dir/out"
  end=$(now)
  grep -q "$marker" "$dir/out" || { echo "mirror_failover: $1: the sample did not run" >&2; cat "$dir/out" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

install ok >/dev/null  # warm the page cache
alternate "$rounds" "$work/ok.ms" "install ok" "$work/down.ms" "install down" \
  "$work/503.ms" "install 503" "$work/stall.ms" "install stall"
healthy=$(median <"$work/ok.ms")
printf '%-44s %10s %12s\n' "primary" "install" "added"
printf '%-44s %7d ms %12s\n' "healthy" "$healthy" "-"
for mode in down 503 stall; do
  m=$(median <"$work/$mode.ms")
  case $mode in
    down) what="refuses connections (manifest: 2nd address)" ;;
    503) what="answers 503 for the package" ;;
    stall) what="stalls half-way through the package" ;;
  esac
  printf '%-44s %7d ms %9d ms\n' "$what" "$m" $((m - healthy))
done
echo "one idle time-out of a transfer: 30000 ms (goal: failover adds at most one)"
