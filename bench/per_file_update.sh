#!/usr/bin/env bash
# What a per-file native update downloads, by the package index, against the
# whole package, for the update cases players meet, side by side in one run:
#
#   launcher   the launcher program rebuilt, the runtime unchanged
#   module     the runtime gains one module (jlink with one module more: a
#              new module image, libraries and class data sharing archive)
#   libfile    the runtime gains one file in lib/ (a module's library)
#   patch      the runtime moves one patch level, with deltas: with JDK_OLD
#              and JDK_NEW (two homes of the same JDK at consecutive update
#              releases, e.g. Debian's openjdk-17-jdk-headless and
#              -jre-headless 17.0.19 and 17.0.21.1 unpacked with dpkg-deb -x),
#              the runtimes jlink makes from each; without them a simulation:
#              another version folder, and the virtual machine, the module
#              image, the class data sharing archive and every other library
#              changed here and there (this underrates what a real update
#              changes; the report says which was measured)
#
# Every release is built with fernwatch-publish build against the base
# release (--previous), so it writes the index and the patches; this script
# then reads both indexes itself (python3) and counts: the new index, plus
# for every file whose content the base package does not hold anywhere, its
# entry's range (ranges that follow each other in the package counted as one
# request), or its patch where there is one (with deltas). The launcher and
# updater are stripped of debug information first, as a Release build ships
# them. Goals: launcher <= 10%, module <= 40%, patch (with deltas) <= 35% of
# the package.
#
# Needs a build (build/, or $FERNWATCH_BUILD) with launcher, nativeUpdater,
# fernwatch-publish and jli; a JDK with jlink (JAVA_HOME); python3, strip.
# Environment: MODULES (default java.base,java.logging,java.xml), the base
# runtime's modules; EXTRA_MODULE (default java.net.http).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FERNWATCH_BUILD:-$root/build}"
java_home="${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}"
export JAVA_HOME="$java_home"
modules="${MODULES:-java.base,java.logging,java.xml}"
extra_module="${EXTRA_MODULE:-java.net.http}"
publish="$build/bin/fernwatch-publish"
for f in bin/launcher bin/nativeUpdater bin/fernwatch-publish lib/libjli.dylib; do
  [ -f "$build/$f" ] || { echo "per_file_update: missing $build/$f (build first)" >&2; exit 1; }
done
jar="$build/tests/e2e/fixtures/sample-r1.jar"
[ -f "$jar" ] || { echo "per_file_update: missing $jar (build target e2e_fixtures)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# touch_up FILE SEED: changes some bytes every 150-250 KB of FILE, as a
# rebuild of the same source at the next update changes a binary.
touch_up() {
  python3 - "$1" "$2" <<'EOF'
import random, sys
path, seed = sys.argv[1], int(sys.argv[2])
rnd = random.Random(seed)
data = bytearray(open(path, "rb").read())
at = 4096
while at + 512 < len(data):
    for i in range(200 + rnd.randrange(300)):
        data[at + i] = rnd.randrange(256)
    at += 150000 + rnd.randrange(100000)
open(path, "wb").write(bytes(data))
EOF
}

echo "per_file_update: making the runtimes (jlink) ..." >&2
FERNWATCH_RUNTIME_MODULES="$modules" "$root/scripts/make-runtime" "$work/rt/17.0.1" \
  "$build/lib/libjli.dylib" >&2
FERNWATCH_RUNTIME_MODULES="$modules,$extra_module" "$root/scripts/make-runtime" \
  "$work/rt-module/17.0.1" "$build/lib/libjli.dylib" >&2
mkdir -p "$work/rt-libfile"
cp -a "$work/rt/17.0.1" "$work/rt-libfile/17.0.1"
# A module's native library: a real shared object of the runtime's size class.
cp "$work/rt/17.0.1/lib/libnet.so" "$work/rt-libfile/17.0.1/lib/libfernwatch-module.so" 2>/dev/null ||
  cp "$work/rt/17.0.1/lib/libzip.so" "$work/rt-libfile/17.0.1/lib/libfernwatch-module.so"
touch_up "$work/rt-libfile/17.0.1/lib/libfernwatch-module.so" 9
patch_base="$work/base"
patch_kind="simulated"
if [ -n "${JDK_OLD:-}" ] && [ -n "${JDK_NEW:-}" ]; then
  old_version="$("$JDK_OLD/bin/java" -version 2>&1 | sed -n 's/.*version "\([^"]*\)".*/\1/p')"
  new_version="$("$JDK_NEW/bin/java" -version 2>&1 | sed -n 's/.*version "\([^"]*\)".*/\1/p')"
  JAVA_HOME="$JDK_OLD" FERNWATCH_RUNTIME_MODULES="$modules" "$root/scripts/make-runtime" \
    "$work/rt-old/$old_version" "$build/lib/libjli.dylib" >&2
  JAVA_HOME="$JDK_NEW" FERNWATCH_RUNTIME_MODULES="$modules" "$root/scripts/make-runtime" \
    "$work/rt-patch/$new_version" "$build/lib/libjli.dylib" >&2
  patch_runtime="$work/rt-patch/$new_version"
  patch_base="$work/patch-base"
  patch_kind="$old_version to $new_version"
else
mkdir -p "$work/rt-patch"
cp -a "$work/rt/17.0.1" "$work/rt-patch/17.0.2"
patch_runtime="$work/rt-patch/17.0.2"
seed=10
while IFS= read -r -d '' f; do
  touch_up "$f" $seed
  seed=$((seed + 1))
done < <(find "$work/rt-patch/17.0.2/lib" -type f \( -name '*.so' -o -name '*.dylib' -o -name modules \
  -o -name '*.jsa' \) ! -path '*/jli/*' -print0)
sed -i 's/17\.0\.1/17.0.2/g' "$work/rt-patch/17.0.2/release" || true
fi

# Release programs: stripped copies; the rebuilt launcher is the same
# program with changes here and there.
strip --strip-debug -o "$work/launcher" "$build/bin/launcher"
strip --strip-debug -o "$work/nativeUpdater" "$build/bin/nativeUpdater"
cp "$work/launcher" "$work/launcher-rebuilt"
touch_up "$work/launcher-rebuilt" 99

release() {  # release OUT NAME RUNTIME LAUNCHER [--previous DIR]
  local out=$1 name=$2 runtime=$3 launcher=$4
  shift 4
  "$publish" build "$out" --jar "$jar" --runtime "$runtime" --launcher "$launcher" \
    --updater "$work/nativeUpdater" --base-url "http://127.0.0.1/$name" --release "$name" "$@" \
    >"$out.log" 2>&1 || { cat "$out.log" >&2; exit 1; }
}

echo "per_file_update: building the releases ..." >&2
release "$work/base" base "$work/rt/17.0.1" "$work/launcher"
release "$work/launcher-case" launcher "$work/rt/17.0.1" "$work/launcher-rebuilt" --previous "$work/base"
release "$work/module-case" module "$work/rt-module/17.0.1" "$work/launcher" --previous "$work/base"
release "$work/libfile-case" libfile "$work/rt-libfile/17.0.1" "$work/launcher" --previous "$work/base"
if [ "$patch_base" != "$work/base" ]; then
  release "$patch_base" patch-base "$work/rt-old/$old_version" "$work/launcher"
fi
release "$work/patch-case" patch "$patch_runtime" "$work/launcher" --previous "$patch_base"

python3 - "$work" "$patch_base" "$patch_kind" <<'EOF'
import os, sys
work = sys.argv[1]

def read_index(path):
    files, patches = [], {}
    package = None
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if f[0] == "package":
            package = int(f[2])
        elif f[0] == "file":
            files.append({"path": f[1], "sha": f[4], "offset": int(f[5]), "length": int(f[6])})
        elif f[0] == "patch":
            patches[f[6]] = {"size": int(f[2]), "from": f[5]}
    return package, files, patches

def ranges(entries):
    total, requests, end = 0, 0, None
    for e in sorted(entries, key=lambda e: e["offset"]):
        if end != e["offset"]:
            requests += 1
        total += e["length"]
        end = e["offset"] + e["length"]
    return total, requests

def have_of(folder):
    name = [n for n in os.listdir(folder) if n.endswith(".index")][0]
    return {f["sha"] for f in read_index(os.path.join(folder, name))[1]}

bases = {c: os.path.join(work, "base") for c in ["launcher", "module", "libfile"]}
bases["patch"] = sys.argv[2]
goals = {"launcher": 10, "module": 40, "libfile": 40, "patch": 35}
what = {"launcher": "launcher program rebuilt, runtime unchanged",
        "module": "runtime gains one module (jlink)",
        "libfile": "runtime gains one file in lib/",
        "patch": "runtime moves one patch level (%s)" % sys.argv[3]}
print("%-56s %12s %16s %9s %16s %9s %6s" % ("update", "package", "without deltas", "", "with deltas", "", "goal"))
for case in ["launcher", "module", "libfile", "patch"]:
    index = os.path.join(work, case + "-case", "fernwatch-osx-%s.index" % case)
    package, files, patches = read_index(index)
    have = have_of(bases[case])
    size = os.path.getsize(index)
    changed = [f for f in files if f["sha"] not in have]
    without, requests = ranges(changed)
    with_patches = [f for f in changed if f["path"] in patches and patches[f["path"]]["from"] in have
                    and patches[f["path"]]["size"] < f["length"]]
    rest, rest_requests = ranges([f for f in changed if f not in with_patches])
    delta = rest + sum(patches[f["path"]]["size"] for f in with_patches)
    a, b = size + without, size + delta
    print("%-56s %12d %16d %8.1f%% %16d %8.1f%% %5d%%" % (what[case], package, a, 100.0 * a / package,
          b, 100.0 * b / package, goals[case]))
    print("    %d changed files in %d ranges; with deltas %d patches, %d ranges; index %d bytes"
          % (len(changed), requests, len(with_patches), rest_requests, size))
EOF
echo
echo "fernwatch-publish build's own report of each:"
for case in launcher module libfile patch; do
  grep "native update from" "$work/$case-case.log" | sed 's/^ */  /'
done
