#!/usr/bin/env bash
# Start-up time of the native launcher with a runtime of very many files,
# against java -cp of the same main class.
#
#   bench/launch_many_files.sh [BUILD_DIR] [BASE_BUILD_DIR] [ROUNDS] [FILES]
#
# Sets up a bundle whose installed runtime is a real one (the JDK's lib and
# conf folders copied, timestamps kept so that its class data sharing
# archive stays valid, our launch library at lib/jli/libjli.dylib) plus
# FILES small files (default 50000) in lib/extra/, with the installed-sizes
# record an install writes (every plain file's size and name), and a
# launcher jar that is current according to a manifest served on loopback.
# With BASE_BUILD_DIR (another build, say of main) a second bundle with that
# build's launcher and launch library and its own data folder is set up
# beside it. Then it times, in ROUNDS rounds (default 31) whose order
# rotates, each from its start until it has ended:
#   java:      java -cp launcher.jar net.fernwatch.launcher.Main (the JDK's
#              java, the same virtual machine, modules and archive);
#   launcher:  the bundle's launcher, which checks the runtime, reads the
#              manifest and runs the same main class in process;
#   base:      the base bundle's launcher, the same way;
# every program pinned to the same processors (CPUS, default 0-3, given to
# taskset), and prints the median of each, its spread (the middle half of
# the rounds) and the ratios against java (target: launcher <= 1.1 java).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_common.sh"

build=$(realpath "${1:-build}")
base_build=${2:+$(realpath "$2")}
rounds=${3:-31}
files=${4:-50000}
cpus=${CPUS:-0-3}
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")
for b in "$build" ${base_build:+"$base_build"}; do
  [[ -x $b/bin/launcher && -f $b/lib/libjli.dylib ]] || {
    echo "build $b first (launcher, jli)" >&2
    exit 1
  }
done

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The main class, and its jar.
mkdir -p "$work/src/net/fernwatch/launcher" "$work/www"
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
jar_hash=$(sha1sum "$work/launcher.jar" | cut -d' ' -f1)

# The runtime once, with its extra files; each bundle gets a copy made of
# hard links, its own launch library and its own record.
runtime=$work/runtime
mkdir -p "$runtime"
# (links whose target is not there, such as a src.zip not installed, are
# left out)
cp -rL --preserve=timestamps "$jdk/lib" "$jdk/conf" "$runtime/" 2>/dev/null || true
[[ -f $runtime/lib/server/libjvm.so && -f $runtime/lib/modules ]] || {
  echo "could not copy the runtime of $jdk" >&2
  exit 1
}
rm -rf "$runtime/lib/jli"
mkdir -p "$runtime/lib/jli"
python3 - "$runtime/lib/extra" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
folders = max(1, count // 1000)
for d in range(folders):
    os.makedirs(os.path.join(root, "d%d" % d), exist_ok=True)
for i in range(count):
    with open(os.path.join(root, "d%d" % (i % folders), "f%d" % i), "w") as f:
        f.write("x" * (1 + i % 7))
PY

# make_bundle NAME BUILD: the bundle, data folder and manifest of one side.
make_bundle() {
  local name=$1 from=$2
  local bundle=$work/$name.app home=$work/home-$name
  local data="$home/Library/Application Support/fernwatch"
  local rt=$bundle/Contents/runtime/jre-x64/jre-bench
  mkdir -p "$bundle/Contents/MacOS" "$(dirname "$rt")" "$data" "$work/www/$name"
  cp "$from/bin/launcher" "$bundle/Contents/MacOS/launcher"
  cp -al "$runtime" "$rt"
  cp "$from/lib/libjli.dylib" "$rt/lib/jli/libjli.dylib"
  # The record as an install writes it: every plain file below the home.
  (cd "$rt" && find . -type f ! -name '.installed-sizes' -printf '%s\t%P\n') > "$rt/.installed-sizes"
  cp "$work/launcher.jar" "$data/launcher.jar"
  local app_hash
  app_hash=$(sha1sum "$bundle/Contents/MacOS/launcher" | cut -d' ' -f1)
  printf '{"osx": {"apphash": "%s"}, "java": {"sha1": "%s"}}\n' "$app_hash" "$jar_hash" \
    > "$work/www/$name/launcher.json"
}
make_bundle ours "$build"
[[ -z $base_build ]] || make_bundle base "$base_build"
echo "runtime files in the record: $(wc -l < "$work/ours.app/Contents/runtime/jre-x64/jre-bench/.installed-sizes")"

port=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$work/www" "$port" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/ours/launcher.json" && break; sleep 0.05; done

run_side() {
  local name=$1 home=$work/home-$1
  (cd "$work" && HOME=$home taskset -c "$cpus" "$work/$name.app/Contents/MacOS/launcher" \
    --manifestUrl "http://127.0.0.1:$port/$name/launcher.json" >/dev/null 2>&1)
}
run_java() {
  (cd "$work" && taskset -c "$cpus" "$jdk/bin/java" -cp launcher.jar net.fernwatch.launcher.Main \
    >/dev/null 2>&1)
}
timed() {
  local t0 t1
  t0=$(now)
  "$@"
  t1=$(now)
  echo $((t1 - t0))
}
time_java() { timed run_java; }
time_ours() { timed run_side ours; }
time_base() { timed run_side base; }

# One start of each first: the files are then in the page cache, and each
# launcher must have run the main class.
sides=(java ours)
[[ -z $base_build ]] || sides+=(base)
run_java
for side in "${sides[@]:1}"; do
  run_side "$side"
  log="$work/home-$side/Library/Application Support/fernwatch/nativelog.txt"
  grep -q "Java done!" "$log" || {
    echo "the $side launcher did not run Java; see its log:" >&2
    cat "$log" >&2
    exit 1
  }
  if grep -q "is damaged\|did not start" "$log"; then
    echo "the $side launcher found the runtime damaged; see its log:" >&2
    cat "$log" >&2
    exit 1
  fi
done

for side in "${sides[@]}"; do : > "$work/$side.times"; done
for ((round = 0; round < rounds; round++)); do
  n=${#sides[@]}
  for ((k = 0; k < n; k++)); do
    side=${sides[(round + k) % n]}
    "time_$side" >> "$work/$side.times"
  done
done

# quartiles FILE: the first quartile, the median and the third quartile.
quartiles() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    q1 = v[int((NR + 3) / 4)]; q3 = v[int((3 * NR + 3) / 4)]
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print q1, m, q3 }'
}
echo "rounds: $rounds (order rotating), processors: $cpus, runtime files: +$files"
read -r jq1 jm jq3 < <(quartiles "$work/java.times")
for side in "${sides[@]}"; do
  read -r q1 m q3 < <(quartiles "$work/$side.times")
  awk -v s="$side" -v q1="$q1" -v m="$m" -v q3="$q3" -v j="$jm" 'BEGIN {
    printf "%-8s median %7.1f ms  (middle half %7.1f .. %7.1f ms)  ratio to java %.3f\n",
      s, m / 1e6, q1 / 1e6, q3 / 1e6, m / j }'
done
echo "target: ours / java <= 1.1"
