#!/usr/bin/env bash
# Start-up time with a signed manifest, against the unsigned start and the
# plain java command.
#
#   bench/signed_start_vs_java.sh [BUILD_DIR] [ROUNDS]
#
# Two fake bundles with an installed runtime (our launch library plus the
# JDK's virtual machine) and launcher jar, everything current according to
# their manifests served on loopback:
#   unsigned:  BUILD_DIR/bin/launcher (no trusted key), the manifest alone;
#   signed:    BUILD_DIR/signed-test/bin/launcher (the test key of
#              tests/config/testkey trusted), the manifest signed with it,
#              so it also fetches launcher.json.minisig and checks it;
#   java:      java -cp launcher.jar net.fernwatch.launcher.Main.
# Runs them alternately, ROUNDS times each, and prints the median of each
# and the signed start's cost over the unsigned one (target: under 5 ms).
set -euo pipefail

build=$(realpath "${1:-build}")
rounds=${2:-21}
root=$(cd "$(dirname "$0")/.." && pwd)
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")
signed_launcher=$build/signed-test/bin/launcher
for f in "$build/bin/launcher" "$signed_launcher" "$build/lib/libjli.dylib" \
  "$build/bin/fernwatch-publish"; do
  [[ -x $f || -f $f ]] || {
    echo "build $build first (launcher, launcher-signed-test, jli, fernwatch-publish): $f" >&2
    exit 1
  }
done

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/Main.java" <<'JAVA'
package net.fernwatch.launcher;

public class Main {
  public static void main(String[] args) {
    System.out.println("main ran with " + args.length + " arguments");
  }
}
JAVA
mkdir -p "$work/src/net/fernwatch/launcher"
mv "$work/Main.java" "$work/src/net/fernwatch/launcher/Main.java"
"$jdk/bin/javac" -d "$work/classes" "$work/src/net/fernwatch/launcher/Main.java"
"$jdk/bin/jar" cf "$work/launcher.jar" -C "$work/classes" .

# setup NAME PROGRAM: a bundle, a HOME and a manifest folder for PROGRAM.
setup() {
  local name=$1 program=$2
  local bundle=$work/$name/Fernwatch.app home=$work/$name/home
  local data="$home/Library/Application Support/fernwatch"
  local runtime=$bundle/Contents/runtime/jre-x64/jre-bench
  mkdir -p "$bundle/Contents/MacOS" "$runtime/lib/jli" "$data" "$work/www/$name"
  cp "$program" "$bundle/Contents/MacOS/launcher"
  cp "$build/lib/libjli.dylib" "$runtime/lib/jli/libjli.dylib"
  ln -s "$jdk/lib/server" "$runtime/lib/server"
  cp "$work/launcher.jar" "$data/launcher.jar"
  local app_hash jar_hash
  app_hash=$(sha1sum "$bundle/Contents/MacOS/launcher" | cut -d' ' -f1)
  jar_hash=$(sha1sum "$data/launcher.jar" | cut -d' ' -f1)
  printf '{"sequence": 1, "osx": {"apphash": "%s"}, "java": {"sha1": "%s"}}\n' \
    "$app_hash" "$jar_hash" > "$work/www/$name/launcher.json"
}
setup unsigned "$build/bin/launcher"
setup signed "$signed_launcher"
"$build/bin/fernwatch-publish" sign "$work/www/signed/launcher.json" \
  --key "$root/tests/config/testkey/fernwatch.key" >/dev/null

# Served by fernwatch-publish serve (cpp-httplib), so that the server's own
# cost per request stays small beside the launcher's.
"$build/bin/fernwatch-publish" serve "$work/www" --port 0 --port-file "$work/port" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.05; done
[[ -s $work/port ]] || { echo "the server did not start: $(cat "$work/server.log")" >&2; exit 1; }
base=http://127.0.0.1:$(cat "$work/port")

run_launcher() {
  local name=$1
  (cd "$work/$name" && HOME=$work/$name/home "$work/$name/Fernwatch.app/Contents/MacOS/launcher" \
    --manifestUrl "$base/$name/launcher.json" >/dev/null 2>&1)
}
run_java() {
  (cd "$work" && "$jdk/bin/java" -cp launcher.jar net.fernwatch.launcher.Main >/dev/null 2>&1)
}
now() { date +%s%N; }

# One round of each first (page cache), and a check that each ran Java and
# that the signed one checked its signature.
for name in unsigned signed; do
  run_launcher "$name"
  log="$work/$name/home/Library/Application Support/fernwatch/nativelog.txt"
  grep -q "Java done!" "$log" || { echo "$name launcher did not run Java:" >&2; cat "$log" >&2; exit 1; }
done
grep -q "Manifest signed by" "$work/signed/home/Library/Application Support/fernwatch/nativelog.txt" || {
  echo "the signed launcher did not check the signature" >&2
  exit 1
}
run_java

unsigned_ms=() signed_ms=() java_ms=()
# time_us NAME...: runs a launcher (or java) and prints the microseconds.
time_us() {
  local t0 t1
  t0=$(now)
  if [[ $1 == java ]]; then run_java; else run_launcher "$1"; fi
  t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
}
# The order changes from round to round, so that neither launcher always
# runs right after the other.
for i in $(seq "$rounds"); do
  if (( i % 2 )); then
    unsigned_ms+=("$(time_us unsigned)"); signed_ms+=("$(time_us signed)")
  else
    signed_ms+=("$(time_us signed)"); unsigned_ms+=("$(time_us unsigned)")
  fi
  java_ms+=("$(time_us java)")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] / 1000 }'; }
u=$(median "${unsigned_ms[@]}")
s=$(median "${signed_ms[@]}")
j=$(median "${java_ms[@]}")
awk -v u="$u" -v s="$s" -v j="$j" -v n="$rounds" 'BEGIN {
  printf "rounds: %d (medians, alternating)\n", n
  printf "launcher, unsigned manifest:                  %.1f ms\n", u
  printf "launcher, signed manifest (+ .minisig fetch):  %.1f ms\n", s
  printf "java -cp launcher.jar:                        %.1f ms\n", j
  printf "signature cost: %.1f ms (target < 5 ms); signed/java: %.3f\n", s - u, s / j
}'
