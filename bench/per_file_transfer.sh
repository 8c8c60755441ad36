#!/usr/bin/env bash
# A per-file native update as the updater makes it (bench/per_file_stage:
# perfile::stage, its index fetched, its changed entries fetched with Range
# requests on four connections, unpacked, checked), side by side in one run
# with the whole package and with curl fetching the same ranges (the pure
# transfer of those bytes, four at a time like the updater), from a loopback
# nginx paced with limit_rate 20 Mbit/s (per connection, as nginx paces), for
#
#   launcher   the launcher program rebuilt (stripped, changed here and
#              there), the runtime unchanged
#   module     the runtime gains one module (jlink with one module more)
#
# The installed bundle is the base release's package unpacked, with the base
# index kept. Prints, per case, the bytes on the wire (index and ranges)
# against the package, and the median time of ROUNDS (default 3) rounds of
# each side. Goals: launcher <= 10% of the package, module <= 40%, the
# update's time within 5% of its bytes' transfer time.
#
# Needs a build (build/, or $FERNWATCH_BUILD) with launcher, nativeUpdater,
# fernwatch-publish, per_file_stage and jli; a JDK with jlink (JAVA_HOME);
# nginx, curl, unzip, python3, strip.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/bench_common.sh"
build="${FERNWATCH_BUILD:-$root/build}"
export JAVA_HOME="${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}"
modules="${MODULES:-java.base,java.logging,java.xml}"
extra_module="${EXTRA_MODULE:-java.net.http}"
rounds="${ROUNDS:-3}"
rate=$((20 * 125000))
publish="$build/bin/fernwatch-publish"
stage="$build/bin/per_file_stage"
for f in bin/launcher bin/nativeUpdater bin/fernwatch-publish bin/per_file_stage lib/libjli.dylib; do
  [ -f "$build/$f" ] || { echo "per_file_transfer: missing $build/$f (build first)" >&2; exit 1; }
done
jar="$build/tests/e2e/fixtures/sample-r1.jar"
[ -f "$jar" ] || { echo "per_file_transfer: missing $jar (build target e2e_fixtures)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'nginx_stop; rm -rf "$work"' EXIT

echo "per_file_transfer: making the runtimes (jlink) ..." >&2
FERNWATCH_RUNTIME_MODULES="$modules" "$root/scripts/make-runtime" "$work/rt/17.0.1" \
  "$build/lib/libjli.dylib" >&2
FERNWATCH_RUNTIME_MODULES="$modules,$extra_module" "$root/scripts/make-runtime" \
  "$work/rt-module/17.0.1" "$build/lib/libjli.dylib" >&2

strip --strip-debug -o "$work/launcher" "$build/bin/launcher"
strip --strip-debug -o "$work/nativeUpdater" "$build/bin/nativeUpdater"
python3 - "$work/launcher" "$work/launcher-rebuilt" <<'EOF'
import random, sys
rnd = random.Random(99)
data = bytearray(open(sys.argv[1], "rb").read())
at = 4096
while at + 512 < len(data):
    for i in range(200 + rnd.randrange(300)):
        data[at + i] = rnd.randrange(256)
    at += 150000 + rnd.randrange(100000)
open(sys.argv[2], "wb").write(bytes(data))
EOF
chmod 755 "$work/launcher-rebuilt"

port="$(free_port)"
host="http://127.0.0.1:$port"
release() {  # release NAME RUNTIME LAUNCHER
  "$publish" build "$work/www/$1" --jar "$jar" --runtime "$2" --launcher "$3" \
    --updater "$work/nativeUpdater" --base-url "$host/$1" --release "$1" \
    >"$work/$1.log" 2>&1 || { cat "$work/$1.log" >&2; exit 1; }
}
echo "per_file_transfer: building the releases ..." >&2
release base "$work/rt/17.0.1" "$work/launcher"
release launcher "$work/rt/17.0.1" "$work/launcher-rebuilt"
release module "$work/rt-module/17.0.1" "$work/launcher"

nginx_static_conf "$work/nginx" "127.0.0.1:$port" "$work/www" "    limit_rate $rate;"
nginx_start "$host/base/launcher.json" -p "$work/nginx/" -c "$work/nginx/nginx.conf" \
  -e "$work/nginx/error.log"

installed="$work/installed"
mkdir -p "$installed"
unzip -q "$work/www/base/fernwatch-osx-base.zip" -d "$installed"
cp "$work/www/base/fernwatch-osx-base.index" "$work/kept.index"

# ranges CASE: the updater's ranges of CASE ("FIRST-LAST" a line), from the
# two indexes: every file whose record in the base index differs or is
# missing, adjacent entries in one range.
ranges() {
  python3 - "$work/www/base/fernwatch-osx-base.index" "$work/www/$1/fernwatch-osx-$1.index" <<'EOF'
import sys
def files(path):
    out = {}
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if f[0] == "file":
            out[f[1]] = (f[4], int(f[5]), int(f[6]))
    return out
old, new = files(sys.argv[1]), files(sys.argv[2])
changed = sorted((o, l) for p, (s, o, l) in new.items() if old.get(p, ("",))[0] != s)
merged = []
for o, l in changed:
    if merged and merged[-1][1] + 1 == o:
        merged[-1][1] = o + l - 1
    else:
        merged.append([o, o + l - 1])
for a, b in merged:
    print("%d-%d" % (a, b))
EOF
}

ms_since() { echo $((($(now) - $1) / 1000000)); }

per_file() {  # per_file CASE: the updater's stage; prints its milliseconds
  rm -rf "$work/staged"
  local start
  start=$(now)
  "$stage" "$host/$1/fernwatch-osx-$1.zip" "$host/$1/fernwatch-osx-$1.index" \
    "$work/www/$1/fernwatch-osx-$1.index" "$installed" "$work/kept.index" "$work/staged" \
    >"$work/$1.stage" || true
  ms_since "$start"
}
curl_ranges() {  # curl_ranges CASE: the index, then the same ranges four at a time
  local start
  start=$(now)
  curl -s -o /dev/null "$host/$1/fernwatch-osx-$1.index"
  ranges "$1" | xargs -P 4 -I{} curl -s -r {} -o /dev/null "$host/$1/fernwatch-osx-$1.zip"
  ms_since "$start"
}
whole() {  # whole CASE: the whole package on one connection, as today
  local start
  start=$(now)
  curl -s -o /dev/null "$host/$1/fernwatch-osx-$1.zip"
  ms_since "$start"
}

printf '%-46s %10s %12s %7s %6s %10s %10s %10s %7s\n' update package "on the wire" "" goal \
  "per-file" "curl same" "whole" "vs curl"
for case in ${CASES:-launcher module}; do
  package=$(stat -c %s "$work/www/$case/fernwatch-osx-$case.zip")
  index=$(stat -c %s "$work/www/$case/fernwatch-osx-$case.index")
  alternate "$rounds" "$work/$case.pf" "per_file $case" "$work/$case.curl" "curl_ranges $case" \
    "$work/$case.whole" "whole $case"
  if grep -q '^fallback' "$work/$case.stage"; then
    echo "$case: the updater fetches the whole package ($(cat "$work/$case.stage")); whole: $(median <"$work/$case.whole") ms"
    ranges "$case" | awk -F- '{n++; b += $2 - $1 + 1} END {print "    the changed entries: " n " ranges, " b " bytes"}'
    continue
  fi
  read -r _ nranges _ nfiles _ bytes _ < "$work/$case.stage"
  wire=$((index + bytes))
  pf=$(median <"$work/$case.pf")
  cu=$(median <"$work/$case.curl")
  wh=$(median <"$work/$case.whole")
  goal=40
  what="runtime gains one module (jlink)"
  if [ "$case" = launcher ]; then goal=10; what="launcher program rebuilt, runtime unchanged"; fi
  printf '%-46s %10d %12d %6.1f%% %5d%% %8d ms %7d ms %7d ms %+6.1f%%\n' "$what" "$package" "$wire" \
    "$(echo "100 * $wire / $package" | bc -l)" "$goal" "$pf" "$cu" "$wh" \
    "$(echo "100 * ($pf - $cu) / $cu" | bc -l)"
  echo "    $nfiles files fetched in $nranges ranges"
done
