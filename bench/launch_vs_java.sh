#!/usr/bin/env bash
# Start-up time of the native launcher against the plain java command.
#
#   bench/launch_vs_java.sh [BUILD_DIR] [ROUNDS]
#
# Sets up a fake bundle with an installed runtime (our launch library plus
# the JDK's virtual machine) and launcher jar, everything current according
# to a manifest served on loopback, then times, alternately in one run,
#   launcher:  the bundle's launcher, from start until it has run the jar's
#              main class in process and returned;
#   java:      java -cp launcher.jar net.fernwatch.launcher.Main
# on the same JDK, and prints the mean of each and their ratio (target: at
# most 1.3).
set -euo pipefail

build=$(realpath "${1:-build}")
rounds=${2:-20}
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")
[[ -x $build/bin/launcher && -f $build/lib/libjli.dylib ]] || {
  echo "build $build first (launcher, jli)" >&2
  exit 1
}

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

bundle=$work/Fernwatch.app
home=$work/home
data="$home/Library/Application Support/fernwatch"
runtime=$bundle/Contents/runtime/jre-x64/jre-bench
mkdir -p "$bundle/Contents/MacOS" "$runtime/lib/jli" "$data" "$work/src/net/fernwatch/launcher" "$work/www"
cp "$build/bin/launcher" "$bundle/Contents/MacOS/launcher"
cp "$build/lib/libjli.dylib" "$runtime/lib/jli/libjli.dylib"
ln -s "$jdk/lib/server" "$runtime/lib/server"

cat > "$work/src/net/fernwatch/launcher/Main.java" <<'JAVA'
package net.fernwatch.launcher;

public class Main {
  public static void main(String[] args) {
    System.out.println("main ran with " + args.length + " arguments");
  }
}
JAVA
"$jdk/bin/javac" -d "$work/classes" "$work/src/net/fernwatch/launcher/Main.java"
"$jdk/bin/jar" cf "$data/launcher.jar" -C "$work/classes" .

app_hash=$(sha1sum "$bundle/Contents/MacOS/launcher" | cut -d' ' -f1)
jar_hash=$(sha1sum "$data/launcher.jar" | cut -d' ' -f1)
printf '{"osx": {"apphash": "%s"}, "java": {"sha1": "%s"}}\n' "$app_hash" "$jar_hash" \
  > "$work/www/launcher.json"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server_pid=$!
url=http://127.0.0.1:$port/launcher.json
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('$url')" 2>/dev/null && break
  sleep 0.05
done

run_launcher() {
  (cd "$work" && HOME=$home "$bundle/Contents/MacOS/launcher" --manifestUrl "$url" >/dev/null 2>&1)
}
run_java() {
  (cd "$data" && "$jdk/bin/java" -cp launcher.jar net.fernwatch.launcher.Main >/dev/null 2>&1)
}
now() { date +%s%N; }

# One round of each first, so that both find the files in the page cache.
run_launcher
grep -q "Java done!" "$data/nativelog.txt" || {
  echo "the launcher did not run Java; see $data/nativelog.txt" >&2
  cat "$data/nativelog.txt" >&2
  exit 1
}
run_java

launcher_ns=0
java_ns=0
for _ in $(seq "$rounds"); do
  t0=$(now); run_launcher; t1=$(now); run_java; t2=$(now)
  launcher_ns=$((launcher_ns + t1 - t0))
  java_ns=$((java_ns + t2 - t1))
done

awk -v l="$launcher_ns" -v j="$java_ns" -v n="$rounds" 'BEGIN {
  printf "rounds: %d\n", n
  printf "launcher (manifest on loopback, in-process VM): %.1f ms\n", l / n / 1e6
  printf "java -cp launcher.jar:                          %.1f ms\n", j / n / 1e6
  printf "ratio launcher/java: %.3f (target <= 1.3)\n", l / j
}'
