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
#   patch      the runtime moves one JDK update: with JDK_OLD and JDK_NEW
#              (two homes of the same JDK at consecutive updates, e.g.
#              Debian's openjdk-17-jdk-headless and -jre-headless 17.0.19 and
#              17.0.21.1 unpacked with dpkg-deb -x, as for
#              bench/per_file_update.sh), the runtimes jlink makes from each;
#              the case is left out without them
#
# Every release is built with --previous (its base), so its index names
# zstd patches, and the stage applies them (FERNWATCH_NO_PATCHES=1: it
# fetches every changed entry instead). The installed bundle is the base
# release's package unpacked, with the base index kept. Prints, per case, the
# bytes on the wire as nginx's access log counts them ($body_bytes_sent of
# one run of each side: the index, the patches and the ranges) against the
# package, and the median time of ROUNDS (default 3) rounds of each side.
# Goals: launcher <= 10% of the package, module <= 40%, patch <= 35%, the
# update's time within 5% of its bytes' transfer time (curl's).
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

if [ -n "${JDK_OLD:-}" ] && [ -n "${JDK_NEW:-}" ]; then
  old_version="$("$JDK_OLD/bin/java" -version 2>&1 | sed -n 's/.*version "\([^"]*\)".*/\1/p')"
  new_version="$("$JDK_NEW/bin/java" -version 2>&1 | sed -n 's/.*version "\([^"]*\)".*/\1/p')"
  JAVA_HOME="$JDK_OLD" FERNWATCH_RUNTIME_MODULES="$modules" "$root/scripts/make-runtime" \
    "$work/rt-old/$old_version" "$build/lib/libjli.dylib" >&2
  JAVA_HOME="$JDK_NEW" FERNWATCH_RUNTIME_MODULES="$modules" "$root/scripts/make-runtime" \
    "$work/rt-patch/$new_version" "$build/lib/libjli.dylib" >&2
fi

release() {  # release NAME RUNTIME LAUNCHER [BASE]
  local previous=()
  [ -n "${4:-}" ] && previous=(--previous "$work/www/$4")
  "$publish" build "$work/www/$1" --jar "$jar" --runtime "$2" --launcher "$3" \
    --updater "$work/nativeUpdater" --base-url "$host/$1" --release "$1" "${previous[@]}" \
    >"$work/$1.log" 2>&1 || { cat "$work/$1.log" >&2; exit 1; }
}
echo "per_file_transfer: building the releases ..." >&2
release base "$work/rt/17.0.1" "$work/launcher"
release launcher "$work/rt/17.0.1" "$work/launcher-rebuilt" base
release module "$work/rt-module/17.0.1" "$work/launcher" base
cases="${CASES:-launcher module patch}"
declare -A base_of=([launcher]=base [module]=base [patch]=patch-base)
if [ -n "${old_version:-}" ]; then
  release patch-base "$work/rt-old/$old_version" "$work/launcher"
  release patch "$work/rt-patch/$new_version" "$work/launcher" patch-base
else
  echo "per_file_transfer: no JDK_OLD and JDK_NEW, the JDK update case is left out" >&2
  cases="${cases//patch/}"
fi

nginx_static_conf "$work/nginx" "127.0.0.1:$port" "$work/www" "    limit_rate $rate;
    access_log $work/nginx/access.log;"
nginx_start "$host/base/launcher.json" -p "$work/nginx/" -c "$work/nginx/nginx.conf" \
  -e "$work/nginx/error.log"

# The installed bundle of each base: its package unpacked, its index kept.
for b in base patch-base; do
  [ -f "$work/www/$b/fernwatch-osx-$b.zip" ] || continue
  mkdir -p "$work/installed-$b"
  unzip -q "$work/www/$b/fernwatch-osx-$b.zip" -d "$work/installed-$b"
  cp "$work/www/$b/fernwatch-osx-$b.index" "$work/kept-$b.index"
done

# fetches CASE: what the stage fetches after the index, a line each: "PATH"
# of a patch fetched whole, or "PATH FIRST-LAST" of a range of the package,
# from the two indexes: a file whose record in the base index differs or is
# missing comes by its patch when the index has one smaller than its entry
# whose source the base holds (and patches are applied), otherwise in a
# range, adjacent entries in one range.
fetches() {
  python3 - "$work/www/${base_of[$1]}/fernwatch-osx-${base_of[$1]}.index" \
    "$work/www/$1/fernwatch-osx-$1.index" "$1" "${FERNWATCH_NO_PATCHES:-0}" <<'EOF'
import sys
def read(path):
    files, patches = {}, {}
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if f[0] == "file":
            files[f[1]] = (f[4], int(f[5]), int(f[6]))
        elif f[0] == "patch":
            patches[(f[6], f[7])] = (f[1], int(f[2]), f[4], f[5])
    return files, patches
(old, _), (new, patches) = read(sys.argv[1]), read(sys.argv[2])
case, no_patches = sys.argv[3], sys.argv[4] == "1"
changed, patched = [], []
for p, (s, o, l) in new.items():
    if old.get(p, ("",))[0] == s:
        continue
    patch = None if no_patches else patches.get((p, s))
    if patch and patch[1] < l and old.get(patch[2], ("",))[0] == patch[3]:
        patched.append(patch[0])
    else:
        changed.append((o, l))
merged = []
for o, l in sorted(changed):
    if merged and merged[-1][1] + 1 == o:
        merged[-1][1] = o + l - 1
    else:
        merged.append([o, o + l - 1])
for a, b in merged:
    print("/%s/fernwatch-osx-%s.zip %d-%d" % (case, case, a, b))
for name in patched:
    print("/%s/%s" % (case, name))
EOF
}

ms_since() { echo $((($(now) - $1) / 1000000)); }

per_file() {  # per_file CASE: the updater's stage; prints its milliseconds
  rm -rf "$work/staged"
  local start b=${base_of[$1]}
  start=$(now)
  "$stage" "$host/$1/fernwatch-osx-$1.zip" "$host/$1/fernwatch-osx-$1.index" \
    "$work/www/$1/fernwatch-osx-$1.index" "$work/installed-$b" "$work/kept-$b.index" \
    "$work/staged" >"$work/$1.stage" || true
  ms_since "$start"
}
curl_same() {  # curl_same CASE: the index, then the same patches and ranges four at a time
  local start
  start=$(now)
  curl -s -o /dev/null "$host/$1/fernwatch-osx-$1.index"
  fetches "$1" | xargs -P 4 -L 1 sh -c \
    'if [ -n "${2:-}" ]; then curl -s -r "$2" -o /dev/null "$0$1"; else curl -s -o /dev/null "$0$1"; fi' \
    "$host"
  ms_since "$start"
}
whole() {  # whole CASE: the whole package on one connection, as today
  local start
  start=$(now)
  curl -s -o /dev/null "$host/$1/fernwatch-osx-$1.zip"
  ms_since "$start"
}
# wire COMMAND CASE: the body bytes nginx sent for one run of COMMAND.
wire() {
  : >"$work/nginx/access.log"
  "$1" "$2" >/dev/null
  awk '{b += $10} END {print b + 0}' "$work/nginx/access.log"
}

printf '%-52s %10s %12s %7s %6s %10s %10s %10s %7s\n' update package "on the wire" "" goal \
  "per-file" "curl same" "whole" "vs curl"
for case in $cases; do
  package=$(stat -c %s "$work/www/$case/fernwatch-osx-$case.zip")
  wire_pf=$(wire per_file "$case")
  wire_curl=$(wire curl_same "$case")
  if grep -q '^fallback' "$work/$case.stage"; then
    echo "$case: the updater fetches the whole package ($(cat "$work/$case.stage")); whole: $(whole "$case") ms"
    continue
  fi
  alternate "$rounds" "$work/$case.pf" "per_file $case" "$work/$case.curl" "curl_same $case" \
    "$work/$case.whole" "whole $case"
  read -r _ nranges _ nfiles _ bytes _ npatches _ pbytes _ < <(head -1 "$work/$case.stage")
  pf=$(median <"$work/$case.pf")
  cu=$(median <"$work/$case.curl")
  wh=$(median <"$work/$case.whole")
  case $case in
    launcher) goal=10; what="launcher program rebuilt, runtime unchanged" ;;
    module) goal=40; what="runtime gains one module (jlink)" ;;
    *) goal=35; what="runtime moves one JDK update (${old_version:-} to ${new_version:-})" ;;
  esac
  printf '%-52s %10d %12d %6.1f%% %5d%% %8d ms %7d ms %7d ms %+6.1f%%\n' "$what" "$package" \
    "$wire_pf" "$(echo "100 * $wire_pf / $package" | bc -l)" "$goal" "$pf" "$cu" "$wh" \
    "$(echo "100 * ($pf - $cu) / $cu" | bc -l)"
  echo "    $nfiles entries in $nranges ranges ($bytes bytes), $npatches files by patch ($pbytes bytes); curl fetched $wire_curl bytes"
  # nginx lets a second's worth of bytes go unpaced at the start of each
  # answer: what the bytes would take at the nominal rate, for comparison.
  echo "    at 20 Mbit/s on one connection these bytes take $((wire_pf * 8 / 20000)) ms"
  grep '^refused' "$work/$case.stage" | sed 's/^/    /' || true
done
