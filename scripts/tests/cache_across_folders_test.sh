#!/usr/bin/env bash
# What lets a clone or worktree anywhere take the compiles of another from the compiler cache: the
# build's configured compiles name the clone's own folders only where the cache makes a path relative
# (each batch includes its files relative to itself, no macro holds a path), and the compiler
# launcher (cmake/kv_ccache) gives a precompiled header a checksum that is the same in two folders
# for the same headers and changes with any header's content, and names the header's source
# relative to the build folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $1" >&2
  exit 1
}

# The launcher, on a stand-in cache and compiler in two folders that hold the same headers.
mkdir -p "$work/bin"
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/cache"
cat >"$work/bin/compiler" <<'STUB'
#!/usr/bin/env bash
# Writes its arguments as its output, and a dependency file naming the headers.
out="" deps="" prev=""
for arg in "$@"; do
  case $prev in -o) out=$arg ;; -MF) deps=$arg ;; esac
  prev=$arg
done
printf '%s\n' "$*" >"$out"
[ -z "$deps" ] || printf '%s: %s \\\n  %s\n' "$out" "$PWD/inc/a.hpp" "inc/b.hpp" >"$deps"
STUB
chmod +x "$work/bin/"*
for clone in one far/away/two; do
  mkdir -p "$work/$clone/src" "$work/$clone/build/inc"
  echo '#pragma once' >"$work/$clone/build/inc/a.hpp"
  echo 'int b();' >"$work/$clone/build/inc/b.hpp"
done
pch() {  # pch CLONE: the launcher's precompiled header in that clone; prints its checksum
  local root="$work/$1"
  (cd "$root/build" && bash "$here/cmake/kv_ccache" "$root/src" "$root/build" "$work/bin/cache" "$work/bin/compiler" \
    -I"$root/build/inc" -Xclang -include -Xclang "$root/build/h.hxx" -MD -MF h.pch.d -o h.pch -c "$root/build/h.cxx")
  cat "$root/build/h.pch.sum"
}
one=$(pch one)
[ -n "$one" ] || fail "no checksum beside the precompiled header"
[ "$(pch far/away/two)" = "$one" ] || fail "the same headers in another folder give another checksum"
grep -q -- "-Xclang -include -Xclang h.hxx " "$work/one/build/h.pch" || fail "the header's source is not named relative to the build folder"
echo 'int b(int);' >"$work/far/away/two/build/inc/b.hpp"
[ "$(pch far/away/two)" != "$one" ] || fail "a header's new content keeps the checksum"
(cd "$work/one/build" && bash "$here/cmake/kv_ccache" "$work/one/src" "$work/one/build" "$work/bin/cache" "$work/bin/compiler" \
  -o x.o -c x.cpp)
[ -f "$work/one/build/x.o" ] && [ ! -f "$work/one/build/x.o.sum" ] || fail "an object is not compiled as it is"

# The build's compiler launcher (cmake/compiler_cache.cmake) through the real compiler cache, in two
# clones at other depths that hold the same sources, each built in its own build/ as the build
# folders are: the second clone's compile is a hit. It includes a system header and compiles with
# line tables, so a base folder of / (the system's headers made relative, unlike at another depth)
# or the working folder in the hash (without CCACHE_NOHASHDIR) makes it a miss.
ccache=$(command -v ccache) || fail "no ccache"
compiler=$(command -v clang++-16 || command -v c++)
cat >"$work/launcher.cmake" <<'CMAKE'
include(${KV_REPO}/cmake/compiler_cache.cmake)
kv_compiler_cache_launcher(launcher ${KV_SRC} ${KV_BIN} ${KV_CCACHE})
string(REPLACE ";" "\n" words "${launcher}")
file(WRITE ${KV_OUT} "${words}\n")
CMAKE
export CCACHE_DIR="$work/ccache"
unset CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_HASHDIR CCACHE_DISABLE CCACHE_RECACHE CCACHE_READONLY
cached() {  # cached CLONE: compiles the clone's file through the build's launcher
  local root="$work/clones/$1"
  mkdir -p "$root/src/inc" "$root/build" "$root/cmake"
  cp "$here/cmake/kv_ccache" "$root/cmake/"
  echo 'inline int twice(int v) { return 2 * v; }' >"$root/src/inc/twice.hpp"
  printf '#include <cstdio>\n#include "twice.hpp"\nint main() { std::printf("%%d", twice(2)); }\n' >"$root/src/main.cpp"
  cmake -DKV_REPO="$here" -DKV_SRC="$root" -DKV_BIN="$root/build" -DKV_CCACHE="$ccache" -DKV_OUT="$root/launcher" \
    -P "$work/launcher.cmake" || fail "the launcher is not made"
  mapfile -t launcher <"$root/launcher"
  (cd "$root/build" && "${launcher[@]}" "$compiler" -g -O1 -I"$root/src/inc" -MD -MT main.o -MF main.o.d \
    -o main.o -c "$root/src/main.cpp") || fail "the compile through the launcher fails in $1"
}
hits() { "$ccache" --print-stats | awk '$1 ~ /^(direct|preprocessed)_cache_hit$/ { n += $2 } END { print n + 0 }'; }
cached one
[ "$(hits)" = 0 ] || fail "the first clone's compile is a hit in an empty cache"
cached far/away/two
[ "$(hits)" = 1 ] || { "$ccache" --print-stats >&2; fail "a clone at another depth does not take the first one's compile from the cache"; }
unset CCACHE_DIR

# The build's own compiles.
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVISLA_TEST_DESKTOP=ON \
  -DKV_UNITY_BATCH=64 -DKVISLA_BENCHMARKS=ON >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "the build does not configure"; }
batches=$(find "$work/build" -path '*/kv_unity/*' -name 'unity_*.cxx')
[ -n "$batches" ] || fail "no batches written"
if grep -n '^#include "/' $batches; then fail "a batch includes a file by its absolute path"; fi
python3 - "$work/build/compile_commands.json" "$here" "$work/build" <<'PY' || fail "a compile names the clone's folders where the cache does not make the path relative"
import json, shlex, sys
commands, folders = sys.argv[1], sys.argv[2:]
# The options whose path the cache makes relative to its base folder.
paths = ('-I', '-isystem', '-include', '-c', '-o', '-MF', '-MT')
bad = 0
for entry in json.load(open(commands)):
    # The assembler's sources go to no cache (the build gives them no launcher).
    if entry['file'].endswith(('.S', '.s')):
        continue
    args = shlex.split(entry['command'])
    for i in range(1, len(args)):
        a = args[i]
        if not any(f in a for f in folders) or a.startswith(('-I', '-isystem')) or args[i - 1] in paths:
            continue
        # -Xclang -include-pch <path> the cache makes relative; -Xclang -include <path> the launcher does.
        if args[i - 1] == '-Xclang' and args[i - 2] in ('-include-pch', '-include'):
            continue
        print(f"{entry['file']}: {a}")
        bad += 1
sys.exit(1 if bad else 0)
PY
echo "cache across folders: all cases passed"
