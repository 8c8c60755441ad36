#!/usr/bin/env bash
# Processor time of a signed start with a 1 KiB and with a 900 KiB manifest,
# for one or two builds, and its growth per MB of manifest.
#
#   bench/large_manifest_start.sh [BUILD_DIR] [ROUNDS] [BEFORE_BUILD_DIR] [CORES]
#
# Fake bundles with an installed runtime (our launch library plus the JDK's
# virtual machine) and launcher jar, everything current according to their
# manifests, served on loopback as static files by nginx (as a CDN serves
# them; SERVE=publish serves them with fernwatch-publish serve instead, which
# compresses each answer with brotli on the fly: about 600 ms for 900 KiB
# here, during which the launcher waits and its Java start warms up the
# machine, so that the start's processor time grows with the wait) and
# signed with
# the test key of tests/config/testkey, which BUILD_DIR/signed-test/bin/launcher
# trusts. The large manifest is shaped by bench/make_large_manifest.py (the
# members the launcher reads, then long release notes, many platforms and
# many file entries). Each start runs under taskset -c CORES (default
# "2,3") under bench/cpu_time.py; its processor time is user + system of
# the launcher and the children it waited for (getrusage, microseconds). The starts run in alternating
# rounds (small, large; the order flips each round; with BEFORE_BUILD_DIR
# its two starts join each round), and the medians are printed with the
# large start's growth over the small one, per MB, and the spread
# (inter-quartile range) as the noise.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/bench_common.sh"
build=$(realpath "${1:-build}")
rounds=${2:-21}
before=${3:-}
[[ -n $before ]] && before=$(realpath "$before")
cores=${4:-2,3}
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")
large_bytes=$((900 * 1024))
small_bytes=1024

for b in "$build" ${before:+"$before"}; do
  for f in "$b/signed-test/bin/launcher" "$b/lib/libjli.dylib" "$b/bin/fernwatch-publish"; do
    [[ -x $f || -f $f ]] || {
      echo "build $b first (launcher-signed-test, jli, fernwatch-publish): $f" >&2
      exit 1
    }
  done
done

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/src/net/fernwatch/launcher"
cat > "$work/src/net/fernwatch/launcher/Main.java" <<'JAVA'
package net.fernwatch.launcher;

public class Main {
  public static void main(String[] args) {
    System.out.println("main ran with " + args.length + " arguments");
  }
}
JAVA
"$jdk/bin/javac" -d "$work/classes" "$work/src/net/fernwatch/launcher/Main.java"
"$jdk/bin/jar" cf "$work/launcher.jar" -C "$work/classes" .

# setup NAME BUILD BYTES: a bundle of BUILD's signed launcher, a HOME and a
# signed manifest of about BYTES.
setup() {
  local name=$1 from=$2 bytes=$3
  local bundle=$work/$name/Fernwatch.app home=$work/$name/home
  local data="$home/Library/Application Support/fernwatch"
  local runtime=$bundle/Contents/runtime/jre-x64/jre-bench
  mkdir -p "$bundle/Contents/MacOS" "$runtime/lib/jli" "$data" "$work/www/$name"
  cp "$from/signed-test/bin/launcher" "$bundle/Contents/MacOS/launcher"
  cp "$from/lib/libjli.dylib" "$runtime/lib/jli/libjli.dylib"
  ln -s "$jdk/lib/server" "$runtime/lib/server"
  cp "$work/launcher.jar" "$data/launcher.jar"
  local app_hash jar_hash
  app_hash=$(sha1sum "$bundle/Contents/MacOS/launcher" | cut -d' ' -f1)
  jar_hash=$(sha1sum "$data/launcher.jar" | cut -d' ' -f1)
  python3 "$root/bench/make_large_manifest.py" "$work/www/$name/launcher.json" "$bytes" \
    "$app_hash" "$jar_hash"
  "$from/bin/fernwatch-publish" sign "$work/www/$name/launcher.json" \
    --key "$root/tests/config/testkey/fernwatch.key" >/dev/null
}
sides=(small large)
setup small "$build" $small_bytes
setup large "$build" $large_bytes
if [[ -n $before ]]; then
  setup before_small "$before" $small_bytes
  setup before_large "$before" $large_bytes
  sides+=(before_small before_large)
fi

if [[ ${SERVE:-nginx} == publish ]]; then
  "$build/bin/fernwatch-publish" serve "$work/www" --port 0 --port-file "$work/port" \
    >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.05; done
  [[ -s $work/port ]] || { echo "the server did not start: $(cat "$work/server.log")" >&2; exit 1; }
  base=http://127.0.0.1:$(cat "$work/port")
else
  [[ -x $nginx_bin ]] || { echo "no nginx: install the nginx package" >&2; exit 2; }
  port=$(free_port)
  mkdir -p "$work/logs" "$work/tmp"
  cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
  nginx_start "http://127.0.0.1:$port/small/launcher.json" -p "$work" -c "$work/nginx.conf"
  server_pid=$nginx_pid
  base=http://127.0.0.1:$port
fi

# cpu_ms NAME: runs NAME's launcher once and prints its processor time (ms).
cpu_ms() {
  local name=$1
  (cd "$work/$name" && HOME=$work/$name/home taskset -c "$cores" python3 "$root/bench/cpu_time.py" \
    "$work/$name/Fernwatch.app/Contents/MacOS/launcher" \
    --manifestUrl "$base/$name/launcher.json" 2>/dev/null | tail -1)
}

# One start of each first (page cache, the first acceptance writes the
# records), and a check that each accepted its signed manifest and ran Java.
for name in "${sides[@]}"; do
  cpu_ms "$name" >/dev/null
  log="$work/$name/home/Library/Application Support/fernwatch/nativelog.txt"
  grep -q "Manifest signed by" "$log" && grep -q "Java done!" "$log" || {
    echo "$name: the launcher did not accept its manifest and run Java:" >&2
    cat "$log" >&2
    exit 1
  }
done

for name in "${sides[@]}"; do : >"$work/$name.ms"; done
for i in $(seq "$rounds"); do
  order=("${sides[@]}")
  if (( i % 2 == 0 )); then
    order=()
    for ((k = ${#sides[@]} - 1; k >= 0; k--)); do order+=("${sides[k]}"); done
  fi
  for name in "${order[@]}"; do cpu_ms "$name" >>"$work/$name.ms"; done
done

# quartiles FILE: "median q1 q3" of its numbers.
quartiles() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    printf "%s %s %s\n", v[int((NR + 1) / 2)], v[int((NR + 3) / 4)], v[int((3 * NR + 1) / 4)] }'
}
report() {
  local label=$1 small=$2 large=$3
  read -r sm sq1 sq3 < <(quartiles "$work/$small.ms")
  read -r lm lq1 lq3 < <(quartiles "$work/$large.ms")
  awk -v label="$label" -v sm="$sm" -v sq1="$sq1" -v sq3="$sq3" -v lm="$lm" -v lq1="$lq1" \
    -v lq3="$lq3" -v mb="$(( large_bytes - small_bytes ))" 'BEGIN {
    printf "%-7s 1 KiB: %.1f ms (IQR %.1f-%.1f)   900 KiB: %.1f ms (IQR %.1f-%.1f)   growth %+.1f ms, %+.1f ms per MB\n",
      label, sm, sq1, sq3, lm, lq1, lq3, lm - sm, (lm - sm) / (mb / 1e6) }'
}
echo "rounds: $rounds (medians of processor time, user + system; alternating; cores $cores)"
report after small large
[[ -n $before ]] && report before before_small before_large
exit 0
