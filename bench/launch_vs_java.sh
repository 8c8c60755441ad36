#!/usr/bin/env bash
# Start-up time of the native launcher against the plain java command.
#
#   bench/launch_vs_java.sh [BUILD_DIR] [ROUNDS] [BASE_BUILD_DIR]
#
# Sets up a fake bundle with an installed runtime (our launch library plus
# the JDK's virtual machine) and launcher jar, everything current according
# to a manifest served on loopback, then times, alternately in each round,
#   java:      java -cp launcher.jar net.fernwatch.launcher.Main on the same
#              JDK, from the data folder;
#   launcher:  the bundle's launcher, from start until it has run the jar's
#              main class in process and returned, with the manifest answered
#              at once;
#   delayed:   the same with a manifest server that waits 150 ms before it
#              answers (a real network's round trips and TLS handshake), so
#              that the virtual machine is made while the manifest travels;
#   serial:    the same delayed start with _JAVA_OPTIONS set (an empty
#              property), with which the launcher makes the machine only after
#              the decision, as it did before overlapping;
#   handed:    the start the updater makes after an update, with the manifest
#              handed on to it ("handedManifest.txt" and its mark), so that no
#              request is made;
#   paused:    java -cp of a jar whose main class first sleeps 150 ms, then
#              does what the launcher jar's does: what a 150 ms wait costs any
#              process on this machine beyond the 150 ms (a processor that
#              idled wakes late and finds its caches cold), so that the
#              delayed start's overhead can be read against it;
# and prints the median of each and the ratios against their targets:
#   launcher / java                 <= 1.1
#   delayed  / (150 ms + java)      <= 0.8
# With BASE_BUILD_DIR (another build, say of an earlier commit) a second
# bundle with that build's launcher and launch library, its own data folder
# and manifest is timed in the same rounds (manifest at once and delayed),
# so that a change is compared on the same machine at the same moment.
set -euo pipefail

build=$(realpath "${1:-build}")
rounds=${2:-21}
base_build=${3:+$(realpath "$3")}
delay_ms=150
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")
[[ -x $build/bin/launcher && -f $build/lib/libjli.dylib ]] || {
  echo "build $build first (launcher, jli)" >&2
  exit 1
}
[[ -z $base_build || ( -x $base_build/bin/launcher && -f $base_build/lib/libjli.dylib ) ]] || {
  echo "build $base_build first (launcher, jli)" >&2
  exit 1
}

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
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
mkdir -p "$work/paused-src"
cat > "$work/paused-src/Paused.java" <<JAVA
public class Paused {
  public static void main(String[] args) throws InterruptedException {
    Thread.sleep($delay_ms);
    System.out.println("main ran with " + args.length + " arguments");
  }
}
JAVA
"$jdk/bin/javac" -d "$work/paused-classes" "$work/paused-src/Paused.java"
"$jdk/bin/jar" cf "$work/paused.jar" -C "$work/paused-classes" .

app_hash=$(sha1sum "$bundle/Contents/MacOS/launcher" | cut -d' ' -f1)
jar_hash=$(sha1sum "$data/launcher.jar" | cut -d' ' -f1)
printf '{"osx": {"apphash": "%s"}, "java": {"sha1": "%s"}}\n' "$app_hash" "$jar_hash" \
  > "$work/www/launcher.json"

# The base bundle: the same runtime and jar, its own HOME and manifest.
base_bundle=$work/Base.app
base_home=$work/home-base
if [[ -n $base_build ]]; then
  base_data="$base_home/Library/Application Support/fernwatch"
  base_runtime=$base_bundle/Contents/runtime/jre-x64/jre-bench
  mkdir -p "$base_bundle/Contents/MacOS" "$base_runtime/lib/jli" "$base_data" "$work/www-base"
  cp "$base_build/bin/launcher" "$base_bundle/Contents/MacOS/launcher"
  cp "$base_build/lib/libjli.dylib" "$base_runtime/lib/jli/libjli.dylib"
  ln -s "$jdk/lib/server" "$base_runtime/lib/server"
  cp "$data/launcher.jar" "$base_data/launcher.jar"
  base_hash=$(sha1sum "$base_bundle/Contents/MacOS/launcher" | cut -d' ' -f1)
  printf '{"osx": {"apphash": "%s"}, "java": {"sha1": "%s"}}\n' "$base_hash" "$jar_hash" \
    > "$work/www-base/launcher.json"
fi

# The manifest at /launcher.json at once, at /slow/launcher.json after the
# delay (the base bundle's below /base/); the chosen port goes to the port
# file.
cat > "$work/serve.py" <<'PY'
import http.server, os, sys, time

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path = self.path
        if path.startswith("/slow/"):
            time.sleep(int(sys.argv[3]) / 1000.0)
            path = path[len("/slow"):]
        folder = sys.argv[1] + ("-base" if path.startswith("/base/") else "")
        with open(os.path.join(folder, "launcher.json"), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
python3 "$work/serve.py" "$work/www" "$work/port" "$delay_ms" &
server_pid=$!
for _ in $(seq 200); do [[ -f $work/port ]] && break; sleep 0.05; done
port=$(cat "$work/port")
url=http://127.0.0.1:$port/launcher.json
slow_url=http://127.0.0.1:$port/slow/launcher.json
base_url=http://127.0.0.1:$port/base/launcher.json
base_slow_url=http://127.0.0.1:$port/slow/base/launcher.json

run_launcher() {
  (cd "$work" && HOME=$home "$bundle/Contents/MacOS/launcher" --manifestUrl "$1" >/dev/null 2>&1)
}
run_serial() {
  (cd "$work" && HOME=$home _JAVA_OPTIONS=-Dfernwatch.bench=serial \
    "$bundle/Contents/MacOS/launcher" --manifestUrl "$1" >/dev/null 2>&1)
}
run_base() {
  (cd "$work" && HOME=$base_home "$base_bundle/Contents/MacOS/launcher" --manifestUrl "$1" \
    >/dev/null 2>&1)
}
# A start with the manifest handed on, as the updater leaves it: HOME, bundle
# and the folder of the bundle's manifest.
run_handed() {
  local folder="$1/Library/Application Support/fernwatch"
  {
    printf 'fernwatch-handed-manifest 1\n%s\n%d\n' "$url" "$(wc -c < "$3/launcher.json")"
    cat "$3/launcher.json"
    printf '0\n'
  } > "$folder/handedManifest.txt"
  (cd "$work" && HOME=$1 FERNWATCH_HANDED_MANIFEST="$folder/handedManifest.txt" \
    "$2/Contents/MacOS/launcher" --manifestUrl "$url" >/dev/null 2>&1)
}
run_java() {
  (cd "$data" && "$jdk/bin/java" -cp launcher.jar net.fernwatch.launcher.Main >/dev/null 2>&1)
}
run_paused() {
  (cd "$data" && "$jdk/bin/java" -cp "$work/paused.jar" Paused >/dev/null 2>&1)
}
now() { date +%s%N; }

# One round of each first, so that all find the files in the page cache.
for u in "$url" "$slow_url"; do
  run_launcher "$u"
  grep -q "Java done!" "$data/nativelog.txt" || {
    echo "the launcher did not run Java; see the log:" >&2
    cat "$data/nativelog.txt" >&2
    exit 1
  }
done
run_serial "$slow_url"
run_handed "$home" "$bundle" "$work/www"
{ grep -q "Manifest handed on by the program that started this one" "$data/nativelog.txt" && grep -q "Java done!" "$data/nativelog.txt"; } || {
  echo "the launcher did not take the handed-on manifest; see the log:" >&2
  cat "$data/nativelog.txt" >&2
  exit 1
}
run_java
run_paused
if [[ -n $base_build ]]; then
  for u in "$base_url" "$base_slow_url" handed; do
    if [[ $u == handed ]]; then
      run_handed "$base_home" "$base_bundle" "$work/www-base"
    else
      run_base "$u"
    fi
    grep -q "Java done!" "$base_data/nativelog.txt" || {
      echo "the base launcher did not run Java; see the log:" >&2
      cat "$base_data/nativelog.txt" >&2
      exit 1
    }
  done
fi

: > "$work/times"
# Times one run of a step and records it under a name.
timed() {
  local name=$1 t0 t1
  shift
  t0=$(now)
  "$@"
  t1=$(now)
  echo "$name $((t1 - t0))" >> "$work/times"
}
ours() {
  timed java run_java
  timed paused run_paused
  timed launcher run_launcher "$url"
  timed delayed run_launcher "$slow_url"
  timed serial run_serial "$slow_url"
  timed handed run_handed "$home" "$bundle" "$work/www"
}
theirs() {
  timed base run_base "$base_url"
  timed base_delayed run_base "$base_slow_url"
  timed base_handed run_handed "$base_home" "$base_bundle" "$work/www-base"
}
for round in $(seq "$rounds"); do
  # With a base build, every other round runs it first.
  if [[ -n $base_build && $((round % 2)) == 0 ]]; then
    theirs
    ours
  else
    ours
    [[ -z $base_build ]] || theirs
  fi
done

median() { grep "^$1 " "$work/times" | cut -d' ' -f2 | sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

awk -v j="$(median java)" -v l="$(median launcher)" -v d="$(median delayed)" \
  -v s="$(median serial)" -v h="$(median handed)" -v n="$rounds" -v delay="$delay_ms" \
  -v p="$(median paused)" 'BEGIN {
  ms = 1e6
  printf "rounds: %d (medians of alternating rounds)\n", n
  printf "java -cp launcher.jar:                                  %7.1f ms\n", j / ms
  printf "launcher, manifest at once:                             %7.1f ms\n", l / ms
  printf "launcher, manifest after %d ms:                        %7.1f ms\n", delay, d / ms
  printf "launcher, manifest after %d ms, machine after decision: %7.1f ms\n", delay, s / ms
  printf "ratio launcher / java:                       %.3f (target <= 1.1)\n", l / j
  printf "ratio delayed / (%d ms + java):             %.3f (target <= 0.8)\n", delay, d / (delay * ms + j)
  printf "launcher, manifest handed on:                           %7.1f ms\n", h / ms
  printf "ratio serial / (%d ms + java):              %.3f\n", delay, s / (delay * ms + j)
  printf "ratio handed / java:                         %.3f\n", h / j
  printf "java -cp, main sleeping %d ms first:                   %7.1f ms\n", delay, p / ms
  printf "what the %d ms wait costs java beyond itself:          %7.1f ms\n", delay, (p - j) / ms - delay
  printf "delayed start beyond the %d ms wait:                   %7.1f ms\n", delay, d / ms - delay
}'
if [[ -n $base_build ]]; then
  awk -v j="$(median java)" -v b="$(median base)" -v bd="$(median base_delayed)" \
    -v l="$(median launcher)" -v d="$(median delayed)" -v delay="$delay_ms" \
    -v bh="$(median base_handed)" -v h="$(median handed)" 'BEGIN {
    ms = 1e6
    printf "base launcher, manifest at once:                        %7.1f ms\n", b / ms
    printf "base launcher, manifest after %d ms:                   %7.1f ms\n", delay, bd / ms
    printf "ratio base / java:                           %.3f (launcher / base %.3f)\n", b / j, l / b
    printf "base launcher, manifest handed on:                      %7.1f ms\n", bh / ms
    printf "ratio base delayed / (%d ms + java):        %.3f (delayed / base delayed %.3f)\n",
      delay, bd / (delay * ms + j), d / bd
    printf "ratio base handed / java:                    %.3f (handed / base handed %.3f)\n",
      bh / j, h / bh
  }'
fi
