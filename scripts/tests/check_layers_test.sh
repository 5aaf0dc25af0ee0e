#!/usr/bin/env bash
# scripts/check-layers on a small tree of its own, whose rooms say their floors in room.cmake: an
# include that runs up a floor fails in both include forms, a header of another library passes, an
# include of a room the file's room does not list in USES fails, and so does a USES that nothing
# includes; a use up a floor, of no room, or round a circle on one floor fails in the room files
# alone (--graph, as the build's configure step runs it); a folder with sources and no room file is
# named, so is a new sub-folder that its room does not list among its parts, and so is a room file
# in a folder without sources. A getenv outside env/ and the test-only code is named with its file
# and line; a product source that reads the test desktop's option fails, in src/ and in a library
# beside it, and a test's does not.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tree() {
  rm -rf "$work/src"
  mkdir -p "$work/src/low/part" "$work/src/high" "$work/src/side" "$work/src/low/tests"
  printf 'kv_room(FLOOR 1 HOLDS "the lower room" PARTS part)\n' >"$work/src/low/room.cmake"
  printf 'kv_room(FLOOR 1\n  HOLDS "a neighbour on the ground floor")\n' >"$work/src/side/room.cmake"
  printf '# the upper room\nkv_room(FLOOR 2 HOLDS "the upper room" USES low)\n' >"$work/src/high/room.cmake"
  echo '#pragma once' >"$work/src/high/up.hpp"
  echo '#pragma once' >"$work/src/low/down.hpp"
  echo '#pragma once' >"$work/src/low/part/inner.hpp"
  echo '#include "high/up.hpp"' >"$work/src/low/tests/up_test.cpp"  # tests are left aside
  echo '#pragma once' >"$work/src/side/next.hpp"
  printf '#include "low/down.hpp"\n#include <low/part/inner.hpp>\n#include <vector>\n#include <fmt/format.h>\n' \
    >"$work/src/high/fine.cpp"
}
check() { python3 "$here/scripts/check-layers" "$@" "$work/src" >"$work/out" 2>&1; }
fail() {
  echo "FAIL: $1" >&2
  cat "$work/out" >&2
  exit 1
}
expect() {  # expect WHAT TEXT [--graph]: the check fails and names TEXT
  local what="$1" text="$2"
  shift 2
  if check "$@"; then fail "$what passes"; fi
  grep -qF -- "$text" "$work/out" || fail "$what is not named as: $text"
}
uses() {  # uses ROOM FLOOR USED...: rewrites a room file with these uses
  local room="$1" floor="$2"
  shift 2
  printf 'kv_room(FLOOR %s HOLDS "a room" USES %s)\n' "$floor" "$*" >"$work/src/$room/room.cmake"
}

tree
check || fail "a tree that keeps its floors is refused"

for form in '"high/up.hpp"' '<high/up.hpp>'; do
  tree
  printf '#include %s\n' "$form" >"$work/src/low/bad.cpp"
  expect "an include $form from the ground floor" \
    "src/low/bad.cpp:1: includes $form: low/ (floor 1) runs up to high/ (floor 2)"
done

tree
echo '#include "side/next.hpp"' >"$work/src/low/a.cpp"
expect "an include of a room left out of USES" \
  "src/low/a.cpp:1: includes \"side/next.hpp\": low/ (floor 1) reaches side/ (floor 1), which src/low/room.cmake does not list in USES"

tree
uses high 2 low side
expect "a USES that no file includes" "src/high/room.cmake: USES side/, but none of its files includes it"

# The room files alone, without the includes: what the configure step refuses.
tree
uses low 1 high
expect "a use up a floor" "src/low/room.cmake: low/ (floor 1) uses high/ (floor 2), a room above it" --graph
tree
uses low 1 side
uses side 1 low
expect "two rooms of one floor that use each other" \
  "src/low/room.cmake: low/ uses side/ round a circle on floor 1 (low/, side/)" --graph
tree
uses high 2 low gone
expect "a use of no room" "src/high/room.cmake: uses gone/, which is no room" --graph
tree
printf 'kv_room(FLOOR 1 HOLDS "x" WHERE low)\n' >"$work/src/side/room.cmake"
expect "a room file with a word it does not know" "src/side/room.cmake:1: unexpected 'WHERE'" --graph

tree
mkdir -p "$work/src/stray"
echo '#pragma once' >"$work/src/stray/lost.hpp"
expect "a folder with sources and no room file" "src/stray/: holds sources (lost.hpp) but has no room.cmake" --graph

# A new sub-folder of a room is a room of its own or one of its room's parts.
tree
mkdir -p "$work/src/low/fresh"
echo '#pragma once' >"$work/src/low/fresh/new.hpp"
expect "a sub-folder its room does not list" "src/low/fresh/: holds sources (new.hpp) but has no room.cmake" --graph

tree
rm "$work/src/side/next.hpp"
expect "a room file in a folder without sources" "src/side/room.cmake: the room holds no sources" --graph

# The environment is read in env/ and in test-only code, nowhere else; a comment may name getenv.
tree
mkdir -p "$work/src/env" "$work/src/low/testing" "$work/src/startup/test_desktop"
printf 'kv_room(FLOOR 1 HOLDS "the environment")\n' >"$work/src/env/room.cmake"
printf 'kv_room(FLOOR 3 HOLDS "the start" PARTS test_desktop)\n' >"$work/src/startup/room.cmake"
for file in env/variables.cpp low/tests/a_test.cpp low/testing/fixture.hpp startup/test_desktop/desk.cpp; do
  echo 'const char* v = std::getenv("HOME");' >"$work/src/$file"
done
echo '// Reads HOME through env/, never getenv() itself.' >"$work/src/high/told.cpp"
printf 'kv_room(FLOOR 1 HOLDS "the lower room" PARTS part testing)\n' >"$work/src/low/room.cmake"
check || fail "a getenv in env/, in test code or in a comment is refused"
printf '#include <cstdlib>\nbool home() { return ::getenv ("HOME") != nullptr; }\n' >"$work/src/high/reads.cpp"
echo 'const char* v = std::getenv("TMPDIR");' >"$work/src/startup/start.cpp"
expect "a getenv outside env/" "src/high/reads.cpp:2: reads the environment itself (getenv)"
grep -q "src/startup/start.cpp:1: reads the environment itself (getenv)" "$work/out" || fail "the second reading file is not named"

# The test desktop's option: read by a product file of src/ or of a library beside it, it fails;
# by a test, a testing helper or the test build's own start-up, it passes.
for place in src/low other-library; do
  tree
  mkdir -p "$work/$place"
  printf '#ifdef KVISLA_TEST_DESKTOP\n#endif\n' >"$work/$place/reads.cpp"
  expect "a product file in $place that reads the test desktop's option" "$place/reads.cpp:1: reads KVISLA_TEST_DESKTOP"
  rm -rf "$work/other-library"
done
tree
mkdir -p "$work/src/low/testing" "$work/src/startup/test_desktop"
printf 'kv_room(FLOOR 1 HOLDS "the lower room" PARTS part testing)\n' >"$work/src/low/room.cmake"
printf 'kv_room(FLOOR 3 HOLDS "the start-up" PARTS test_desktop)\n' >"$work/src/startup/room.cmake"
for f in src/low/tests/a_test.cpp src/low/testing/helper.hpp src/startup/test_desktop/hooks.cpp; do
  printf '#ifdef KVISLA_TEST_DESKTOP\n#endif\n' >"$work/$f"
done
check || fail "a test, a testing helper or the test build's start-up that reads the option is refused"

echo "check-layers: all cases passed"
