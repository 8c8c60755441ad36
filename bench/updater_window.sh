#!/usr/bin/env bash
# Time from the updater's start to its desktop window on screen.
#
#   bench/updater_window.sh [BUILD_DIR] [ROUNDS]
#
# Starts an X server in memory (Xvfb) with a session bus, as a desktop
# session has, a bundle made from the build (scripts/make-bundle) and a
# manifest server on loopback that never answers, then, in ROUNDS rounds
# (default 21), starts the bundle's updater with its own HOME and polls
# (xdotool, every few milliseconds) until a window titled "Fernwatch updater"
# is viewable; the updater is then ended. Prints the median, the middle
# half of the rounds and the slowest (target: below 300 ms).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_common.sh"

build=$(realpath "${1:-build}")
rounds=${2:-21}
[[ -x $build/bin/nativeUpdater ]] || { echo "build $build first (nativeUpdater)" >&2; exit 1; }
for tool in Xvfb xdotool dbus-daemon; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR"
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/bus")
pids+=("$(sed -n 2p "$work/bus")")

port=$(free_port)
python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(64)
held = []
while True:
    c, _ = s.accept(); held.append(c)
' "$port" &
pids+=($!)

bundle=$work/Applications/Fernwatch.app
bash "$here/../scripts/make-bundle" "$bundle" --build "$build" >/dev/null
updater="$bundle/Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater"
mkdir -p "$work/home"

times=()
for round in $(seq "$rounds"); do
  start=$(now)
  HOME=$work/home FERNWATCH_WINDOW=desktop "$updater" --nativePath "$bundle" \
    --nativeStartupPath "$bundle/Contents" --manifestUrl "http://127.0.0.1:$port/launcher.json" \
    >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^Fernwatch updater$' >/dev/null 2>&1; do
    if (( ($(now) - start) / 1000000 > 10000 )); then
      echo "round $round: no window in 10 s" >&2
      exit 1
    fi
    sleep 0.002
  done
  shown=$(now)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  times+=($(( (shown - start) / 1000000 )))
done

printf '%s\n' "${times[@]}" | sort -n >"$work/times"
n=${#times[@]}
echo "updater start to window on screen, $n rounds ($DISPLAY, $(nproc) processors):"
echo "  median $(median <"$work/times") ms, middle half $(sed -n "$(( n / 4 + 1 ))p" "$work/times")-$(sed -n "$(( (3 * n + 3) / 4 ))p" "$work/times") ms, slowest $(tail -1 "$work/times") ms"
