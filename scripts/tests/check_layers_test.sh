#!/usr/bin/env bash
# scripts/check-layers on a small tree of its own: an include that runs up a floor fails in both
# include forms, a header of another library passes, a circle on one floor fails, a file in a
# folder the floor list leaves out is named, an unlisted sub-folder of a folder whose sub-folders
# are rooms is named, and so is a listed room that does not exist. A getenv outside env/ and the
# test-only code is named with its file and line; a product source that reads the test desktop's
# option fails, in src/ and in a library beside it, and a test's does not.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tree() {
  rm -rf "$work/src"
  mkdir -p "$work/src/low" "$work/src/high" "$work/src/side"
  cat >"$work/src/LAYERS" <<'LAYERS'
floor 1: ground
  low/      the lower room
  side/     a neighbour on the ground floor
floor 2: upper
  high/     the upper room
LAYERS
  echo '#pragma once' >"$work/src/high/up.hpp"
  echo '#pragma once' >"$work/src/low/down.hpp"
  echo '#pragma once' >"$work/src/side/next.hpp"
  printf '#include "low/down.hpp"\n#include <low/down.hpp>\n#include <vector>\n#include <fmt/format.h>\n' \
    >"$work/src/high/fine.cpp"
}
check() { python3 "$here/scripts/check-layers" "$work/src" >"$work/out" 2>&1; }
fail() {
  echo "FAIL: $1" >&2
  cat "$work/out" >&2
  exit 1
}

tree
check || fail "a tree that keeps its floors is refused"

for form in '"high/up.hpp"' '<high/up.hpp>'; do
  tree
  printf '#include %s\n' "$form" >"$work/src/low/bad.cpp"
  if check; then fail "an include $form from the ground floor passes"; fi
  grep -q "src/low/bad.cpp:1: includes $form: low/ (floor 1, ground) runs up to high/ (floor 2, upper)" "$work/out" ||
    fail "the fault for $form does not name the file, the include and both floors"
done

tree
echo '#include "side/next.hpp"' >"$work/src/low/a.cpp"
echo '#include <low/down.hpp>' >"$work/src/side/b.cpp"
if check; then fail "two rooms of one floor that include each other pass"; fi
grep -q "round a circle" "$work/out" || fail "the circle is not named"

tree
mkdir -p "$work/src/stray"
echo '#pragma once' >"$work/src/stray/lost.hpp"
if check; then fail "a file outside every listed room passes"; fi
grep -q "src/stray/lost.hpp: its folder is not in src/LAYERS" "$work/out" || fail "the stray file is not named"

# A folder whose sub-folders are rooms: one that is not listed is named even though its parent is.
tree
printf 'sub-folders are rooms: low/\n%s' "$(cat "$work/src/LAYERS")" >"$work/src/LAYERS"
mkdir -p "$work/src/low/fresh"
echo '#pragma once' >"$work/src/low/fresh/new.hpp"
if check; then fail "an unlisted sub-folder of a folder whose sub-folders are rooms passes"; fi
grep -q "src/low/fresh/new.hpp: its folder is not in src/LAYERS" "$work/out" || fail "the unlisted sub-folder is not named"

# A listed room that does not exist.
tree
printf '  gone/     a room that was moved away\n' >>"$work/src/LAYERS"
if check; then fail "a listed room that does not exist passes"; fi
grep -q "src/LAYERS: gone/ does not exist" "$work/out" || fail "the missing room is not named"

# The environment is read in env/ and in test-only code, nowhere else; a comment may name getenv.
tree
mkdir -p "$work/src/env" "$work/src/low/tests" "$work/src/low/testing" "$work/src/startup/test_desktop"
printf '  env/      what the process reads of its environment\n  startup/  the start\n' >>"$work/src/LAYERS"
for file in env/variables.cpp low/tests/a_test.cpp low/testing/fixture.hpp startup/test_desktop/desk.cpp; do
  echo 'const char* v = std::getenv("HOME");' >"$work/src/$file"
done
echo '// Reads HOME through env/, never getenv() itself.' >"$work/src/high/told.cpp"
check || fail "a getenv in env/, in test code or in a comment is refused"
printf '#include <cstdlib>\nbool home() { return ::getenv ("HOME") != nullptr; }\n' >"$work/src/high/reads.cpp"
echo 'const char* v = std::getenv("TMPDIR");' >"$work/src/startup/start.cpp"
if check; then fail "a getenv outside env/ passes"; fi
grep -q "src/high/reads.cpp:2: reads the environment itself (getenv)" "$work/out" || fail "the first reading file is not named"
grep -q "src/startup/start.cpp:1: reads the environment itself (getenv)" "$work/out" || fail "the second reading file is not named"

# The test desktop's option: read by a product file of src/ or of a library beside it, it fails;
# by a test, a testing helper or the test build's own start-up, it passes.
for place in src/low other-library; do
  tree
  mkdir -p "$work/$place"
  printf '#ifdef KVISLA_TEST_DESKTOP\n#endif\n' >"$work/$place/reads.cpp"
  if check; then fail "a product file in $place that reads the test desktop's option passes"; fi
  grep -q "^$place/reads.cpp:1: reads KVISLA_TEST_DESKTOP" "$work/out" || fail "the reader in $place is not named"
  rm -rf "$work/other-library"
done
tree
mkdir -p "$work/src/low/tests" "$work/src/low/testing" "$work/src/startup/test_desktop"
printf '  startup/  the start-up\n' >>"$work/src/LAYERS"
for f in src/low/tests/a_test.cpp src/low/testing/helper.hpp src/startup/test_desktop/hooks.cpp; do
  printf '#ifdef KVISLA_TEST_DESKTOP\n#endif\n' >"$work/$f"
done
check || fail "a test, a testing helper or the test build's start-up that reads the option is refused"

echo "check-layers: all cases passed"
