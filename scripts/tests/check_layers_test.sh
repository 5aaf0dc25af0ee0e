#!/usr/bin/env bash
# scripts/check-layers on a small tree of its own, whose rooms say their floors in room.cmake: an
# include that runs up a floor fails in both include forms, a header of another library passes, an
# include of a room the file's room does not list in USES fails, and so does a USES that nothing
# includes; a use up a floor, of no room, or round a circle on one floor fails in the room files
# alone (--graph, as the build's configure step runs it); a folder with sources and no room file is
# named, so is a new sub-folder that its room does not list among its parts, and so is a room file
# in a folder without sources. An include from the repository root is named, and runs up a floor
# like any other. A read of the environment outside env/ and the test-only code is named with its
# file and line, and so is a second reading file of a library beside src/ unless its read says why;
# a product source that reads the test desktop's option fails, in src/ and in a library beside it,
# and a test's does not; a product build file that does more under the option than add test
# targets fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tree() {
  rm -rf "$work/src"
  mkdir -p "$work/src/1_ground/low/part" "$work/src/2_tools/high" "$work/src/1_ground/side" "$work/src/1_ground/low/tests"
  printf 'kv_room(FLOOR 1 HOLDS "the lower room" PARTS part)\n' >"$work/src/1_ground/low/room.cmake"
  printf 'kv_room(FLOOR 1\n  HOLDS "a neighbour on the ground floor")\n' >"$work/src/1_ground/side/room.cmake"
  printf '# the upper room\nkv_room(FLOOR 2 HOLDS "the upper room" USES 1_ground/low)\n' >"$work/src/2_tools/high/room.cmake"
  echo '#pragma once' >"$work/src/2_tools/high/up.hpp"
  echo '#pragma once' >"$work/src/1_ground/low/down.hpp"
  echo '#pragma once' >"$work/src/1_ground/low/part/inner.hpp"
  echo '#include "2_tools/high/up.hpp"' >"$work/src/1_ground/low/tests/up_test.cpp"  # tests are left aside
  echo '#pragma once' >"$work/src/1_ground/side/next.hpp"
  printf '#include "1_ground/low/down.hpp"\n#include <1_ground/low/part/inner.hpp>\n#include <vector>\n#include <fmt/format.h>\n' \
    >"$work/src/2_tools/high/fine.cpp"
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

for form in '"2_tools/high/up.hpp"' '<2_tools/high/up.hpp>' '"src/2_tools/high/up.hpp"' '<src/2_tools/high/up.hpp>'; do
  tree
  printf '#include %s\n' "$form" >"$work/src/1_ground/low/bad.cpp"
  expect "an include $form from the ground floor" \
    "src/1_ground/low/bad.cpp:1: includes $form: 1_ground/low/ (floor 1) runs up to 2_tools/high/ (floor 2)"
done
# An include the check cannot follow (a macro's header) is refused; a fragment (.inc) that a source
# includes is held to the floors as the source is.
tree
printf '#define KV_UP_HEADER "2_tools/high/up.hpp"\n#include KV_UP_HEADER\n' >"$work/src/1_ground/low/macro.cpp"
expect "an include through a macro" "src/1_ground/low/macro.cpp:2: includes through the macro KV_UP_HEADER"
tree
printf '// a fragment\n#include "2_tools/high/up.hpp"\n' >"$work/src/1_ground/low/table.inc"
expect "an include up a floor in a .inc fragment" \
  'src/1_ground/low/table.inc:2: includes "2_tools/high/up.hpp": 1_ground/low/ (floor 1) runs up to 2_tools/high/ (floor 2)'

for fragment in ipp tpp; do
  tree
  printf '// a template fragment\n#include "2_tools/high/up.hpp"\n' >"$work/src/1_ground/low/impl.$fragment"
  expect "an include up a floor in a .$fragment fragment" \
    "src/1_ground/low/impl.$fragment:2: includes \"2_tools/high/up.hpp\": 1_ground/low/ (floor 1) runs up to 2_tools/high/ (floor 2)"
done
# include_next is an include like any other: of another library's header it passes, up a floor it
# fails, and neither is taken for a macro's header.
tree
printf '#include_next <vector>\n' >"$work/src/1_ground/low/next.hpp"
check || fail "an include_next of another library's header is refused"
printf '#include_next "2_tools/high/up.hpp"\n' >"$work/src/1_ground/low/next.hpp"
expect "an include_next up a floor" \
  'src/1_ground/low/next.hpp:1: includes "2_tools/high/up.hpp": 1_ground/low/ (floor 1) runs up to 2_tools/high/ (floor 2)'
if grep -qF "through the macro" "$work/out"; then fail "an include_next is taken for a macro's header"; fi

# A library beside src/ knows nothing of the application: a header of src/ included from it fails,
# by a path from src/ and from the repository root, in a header as in a source; its own headers pass.
tree
mkdir -p "$work/lib/inner"
touch "$work/lib/CMakeLists.txt"
echo '#pragma once' >"$work/lib/inner/own.hpp"
printf '#include "inner/own.hpp"\n#include "own.hpp"\n' >"$work/lib/inner/fine.hpp"
check || fail "a library's include of its own header is refused"
printf '#pragma once\n#include "1_ground/low/down.hpp"\n' >"$work/lib/inner/up.hpp"
printf '#include <src/2_tools/high/up.hpp>\n' >"$work/lib/inner/up.cpp"
expect "a library's header that includes src/" \
  'lib/inner/up.hpp:2: includes "1_ground/low/down.hpp", a header of src/ (1_ground/low/down.hpp): lib/ knows nothing of the application above it'
grep -qF 'lib/inner/up.cpp:1: includes <src/2_tools/high/up.hpp>, a header of src/' "$work/out" ||
  fail "a library's include of src/ from the repository root is not named"
rm -rf "$work/lib"

# A room's build file changes only its own room's files and its own floor's library, reads only the
# settings of its floor and the floors below, and a file reads only the settings headers that its
# own room, or a room it USES, writes.
settings() {
  printf 'set(KV_LOW_SETTING on CACHE STRING "x")\nkv_floor_target(t 1_ground/low/down.cpp)\nkv_settings_header(${t} low.hpp "LOW=1")\n' \
    >"$work/src/1_ground/low/settings.cmake"
  printf 'set(KV_HIGH_SETTING on CACHE STRING "x")\nkv_floor_target(t 2_tools/high/fine.cpp)\nkv_settings_header(${t} high.hpp "HIGH=${KV_LOW_SETTING}")\n' \
    >"$work/src/2_tools/high/settings.cmake"
}
tree
settings
printf '#include "kv_settings/high.hpp"\n#include "kv_settings/low.hpp"\n' >"$work/src/2_tools/high/reads.cpp"
check || fail "a room's build file that keeps to its own room and reads a lower floor's setting is refused"
while IFS='|' read -r what file text named; do
  tree
  settings
  printf '%b' "$text" >>"$work/src/$file"
  expect "$what" "$named"
done <<'ROWS'
a lower room's build file that changes an upper room's file|1_ground/low/settings.cmake|kv_floor_target(t 2_tools/high/fine.cpp)\ntarget_compile_definitions(${t} PRIVATE X)\n|src/1_ground/low/settings.cmake:4: kv_floor_target() names 2_tools/high/fine.cpp, a file of 2_tools/high/ (floor 2): a room's build file changes only its own room's files
an upper room's build file that changes a lower room's file|2_tools/high/settings.cmake|kv_floor_target(t 1_ground/low/down.cpp)\n|src/2_tools/high/settings.cmake:4: kv_floor_target() names 1_ground/low/down.cpp, a file of 1_ground/low/ (floor 1)
a lower room's build file that changes an upper floor's library|1_ground/low/settings.cmake|target_link_libraries(kv_floor2 PRIVATE m)\n|src/1_ground/low/settings.cmake:4: target_link_libraries() changes kv_floor2, the library of floor 2
a lower room's build file that reads an upper room's setting|1_ground/low/settings.cmake|message(STATUS "${KV_HIGH_SETTING}")\n|src/1_ground/low/settings.cmake:4: reads ${KV_HIGH_SETTING}, a setting of 2_tools/high/ (floor 2), a room above 1_ground/low/ (floor 1)
a file that reads an upper room's settings header|1_ground/low/down.hpp|#include "kv_settings/high.hpp"\n|src/1_ground/low/down.hpp:2: includes "kv_settings/high.hpp", the build settings of 2_tools/high/ (floor 2), which src/1_ground/low/room.cmake does not list in USES
a file that reads a settings header nobody writes|1_ground/low/down.hpp|#include "kv_settings/gone.hpp"\n|src/1_ground/low/down.hpp:2: includes "kv_settings/gone.hpp", which no room's build file writes
ROWS
# A file reads the settings header of a lower room only where its room USES that room.
tree
printf 'kv_floor_target(t 1_ground/side/next.cpp)\nkv_settings_header(${t} side.hpp "SIDE=1")\n' >"$work/src/1_ground/side/settings.cmake"
printf '#include "kv_settings/side.hpp"\n' >"$work/src/2_tools/high/reads.cpp"
expect "a settings header of a lower room left out of USES" \
  'src/2_tools/high/reads.cpp:1: includes "kv_settings/side.hpp", the build settings of 1_ground/side/ (floor 1), which src/2_tools/high/room.cmake does not list in USES'

# A path from the repository root is named even where it stays in the room.
tree
printf '#include "src/1_ground/low/down.hpp"\n' >"$work/src/1_ground/low/bad.cpp"
expect "an include from the repository root" \
  'src/1_ground/low/bad.cpp:1: includes "src/1_ground/low/down.hpp" from the repository root; an include starts at src/ ("1_ground/low/down.hpp")'

tree
echo '#include "1_ground/side/next.hpp"' >"$work/src/1_ground/low/a.cpp"
expect "an include of a room left out of USES" \
  "src/1_ground/low/a.cpp:1: includes \"1_ground/side/next.hpp\": 1_ground/low/ (floor 1) reaches 1_ground/side/ (floor 1), which src/1_ground/low/room.cmake does not list in USES"

# A room of a lower floor is used only where USES lists it, as one of the room's own floor is.
tree
echo '#include "1_ground/side/next.hpp"' >"$work/src/2_tools/high/b.cpp"
expect "an include of a lower floor's room left out of USES" \
  "src/2_tools/high/b.cpp:1: includes \"1_ground/side/next.hpp\": 2_tools/high/ (floor 2) reaches 1_ground/side/ (floor 1), which src/2_tools/high/room.cmake does not list in USES"

tree
uses 2_tools/high 2 1_ground/low 1_ground/side
expect "a USES that no file includes" "src/2_tools/high/room.cmake: USES 1_ground/side/, but none of its files includes it"

# Each room stands in its floor's folder, one folder a floor, and neither src/ nor that folder is a room.
tree
mkdir -p "$work/src/loose" "$work/src/2_tools/wrong" "$work/src/2_other/twin"
for room in loose 2_tools/wrong 2_other/twin; do echo '#pragma once' >"$work/src/$room/x.hpp"; done
printf 'kv_room(FLOOR 1 HOLDS "a room outside the floors")\n' >"$work/src/loose/room.cmake"
printf 'kv_room(FLOOR 1 HOLDS "a ground room among the tools")\n' >"$work/src/2_tools/wrong/room.cmake"
printf 'kv_room(FLOOR 2 HOLDS "a tool in a second folder of its floor")\n' >"$work/src/2_other/twin/room.cmake"
expect "a room outside its floor's folder" \
  "src/loose/room.cmake: a room stands in the folder of its floor, src/<n>_<floor>/<room>/ (src/1_…/)" --graph
for named in "src/2_tools/wrong/room.cmake: the room says FLOOR 1 but stands in 2_tools/, the folder of floor 2" \
  "src/: floor 2 has one folder, not 2 (2_other, 2_tools)"; do
  grep -qF "$named" "$work/out" || fail "not named: $named"
done
tree
printf 'kv_room(FLOOR 2 HOLDS "the floor itself")\n' >"$work/src/2_tools/room.cmake"
echo '#pragma once' >"$work/src/2_tools/top.hpp"
expect "a floor's folder as a room" \
  "src/2_tools/room.cmake: a room stands in the folder of its floor, src/<n>_<floor>/<room>/ (src/2_…/)" --graph

# The room files alone, without the includes: what the configure step refuses.
tree
uses 1_ground/low 1 2_tools/high
expect "a use up a floor" "src/1_ground/low/room.cmake: 1_ground/low/ (floor 1) uses 2_tools/high/ (floor 2), a room above it" --graph
tree
uses 1_ground/low 1 1_ground/side
uses 1_ground/side 1 1_ground/low
expect "two rooms of one floor that use each other" \
  "src/1_ground/low/room.cmake: 1_ground/low/ uses 1_ground/side/ round a circle on floor 1 (1_ground/low/, 1_ground/side/)" --graph
tree
uses 2_tools/high 2 1_ground/low gone
expect "a use of no room" "src/2_tools/high/room.cmake: uses gone/, which is no room" --graph
tree
printf 'kv_room(FLOOR 1 USES 1_ground/low)\n' >"$work/src/1_ground/side/room.cmake"
expect "a room file that says nothing of what it holds" "src/1_ground/side/room.cmake: says nothing of what it HOLDS" --graph
# What a room holds is listed as its file says it, an escaped quote as a quote.
tree
printf 'kv_room(FLOOR 1 HOLDS "the thread \\"kvisla-x\\" and\n  its queue")\n' >"$work/src/1_ground/side/room.cmake"
check --list || fail "the rooms are not listed"
grep -qE '^  1_ground/side/ +the thread "kvisla-x" and its queue$' "$work/out" || fail "a room's HOLDS is not listed as written"
tree
printf 'kv_room(FLOOR 1 HOLDS "x" WHERE 1_ground/low)\n' >"$work/src/1_ground/side/room.cmake"
expect "a room file with a word it does not know" "src/1_ground/side/room.cmake:1: unexpected 'WHERE'" --graph

tree
mkdir -p "$work/src/stray"
echo '#pragma once' >"$work/src/stray/lost.hpp"
expect "a folder with sources and no room file" "src/stray/: holds sources (lost.hpp) but has no room.cmake" --graph

# A new sub-folder of a room is a room of its own or one of its room's parts.
tree
mkdir -p "$work/src/1_ground/low/fresh"
echo '#pragma once' >"$work/src/1_ground/low/fresh/new.hpp"
expect "a sub-folder its room does not list" "src/1_ground/low/fresh/: holds sources (new.hpp) but has no room.cmake" --graph

tree
rm "$work/src/1_ground/side/next.hpp"
expect "a room file in a folder without sources" "src/1_ground/side/room.cmake: the room holds no sources" --graph

# The environment is read in env/ and in test-only code, nowhere else; a comment may name getenv.
tree
mkdir -p "$work/src/1_ground/env" "$work/src/1_ground/low/testing" "$work/src/8_startup/startup/test_desktop"
printf 'kv_room(FLOOR 1 HOLDS "the environment")\n' >"$work/src/1_ground/env/room.cmake"
printf 'kv_room(FLOOR 8 HOLDS "the start" PARTS test_desktop)\n' >"$work/src/8_startup/startup/room.cmake"
for file in 1_ground/env/variables.cpp 1_ground/low/tests/a_test.cpp 1_ground/low/testing/fixture.hpp 8_startup/startup/test_desktop/desk.cpp; do
  echo 'const char* v = std::getenv("HOME");' >"$work/src/$file"
done
echo '// Reads HOME through env/, never getenv() itself.' >"$work/src/2_tools/high/told.cpp"
printf 'kv_room(FLOOR 1 HOLDS "the lower room" PARTS part testing)\n' >"$work/src/1_ground/low/room.cmake"
check || fail "a getenv in env/, in test code or in a comment is refused"
printf '#include <cstdlib>\nbool home() { return ::getenv ("HOME") != nullptr; }\n' >"$work/src/2_tools/high/reads.cpp"
echo 'const char* v = std::getenv("TMPDIR");' >"$work/src/8_startup/startup/start.cpp"
# Neither a "//" in a string before it nor a reader of another name hides a read; nor does a comment
# that gives a reason, which only the libraries beside src/ may give.
printf 'std::string u = std::string("http://x/") + std::getenv("HOST");\n' >"$work/src/2_tools/high/url.cpp"
printf 'const char* s = secure_getenv("HOME");  // reads the environment: as the setuid case needs\n' \
  >"$work/src/2_tools/high/secure.cpp"
# The environment's table read whole is a read too.
printf 'int count() {\n  int n = 0;\n  for (char** e = environ; *e; ++e) ++n;\n  return n;\n}\n' >"$work/src/2_tools/high/table.cpp"
expect "a getenv outside env/" "src/2_tools/high/reads.cpp:2: reads the environment itself (getenv)"
for named in "src/8_startup/startup/start.cpp:1: reads the environment itself (getenv)" \
  "src/2_tools/high/table.cpp:3: reads the environment itself (environ)" \
  "src/2_tools/high/url.cpp:1: reads the environment itself (getenv)" \
  "src/2_tools/high/secure.cpp:1: reads the environment itself (secure_getenv)"; do
  grep -qF "$named" "$work/out" || fail "not named: $named"
done

# A library beside src/ reads the environment in one file; a read in another says why it must read
# it itself, in a comment on its line or right above it. Its tests and testing helpers are aside.
tree
mkdir -p "$work/lib/sub" "$work/lib/tests" "$work/lib/testing"
touch "$work/lib/CMakeLists.txt"
echo 'const char* a = std::getenv("LANG");' >"$work/lib/reader.cpp"
for f in tests/a_test.cpp testing/fixture.hpp; do echo 'const char* t = getenv("X");' >"$work/lib/$f"; done
check || fail "a library's one reader of the environment is refused"
printf '// Looks up the program.\n// reads the environment: the PATH the child inherits\nconst char* p = getenv("PATH");\n' \
  >"$work/lib/sub/marked.cpp"
check || fail "a read that says why it reads the environment itself is refused"
printf 'int x;\nconst char* h = secure_getenv("HOME");  // the home folder\n' >"$work/lib/sub/second.cpp"
expect "a library's second reader of the environment" \
  "lib/sub/second.cpp:2: reads the environment (secure_getenv), as lib/reader.cpp does too"
grep -qF "lib/reader.cpp:1: reads the environment (getenv), as lib/sub/second.cpp does too" "$work/out" ||
  fail "the library's first reader is not named"
rm -rf "$work/lib"

# The test desktop's option: read by a product file of src/ or of a library beside it, it fails;
# by a test, a testing helper or the test build's own start-up, it passes.
for place in src/1_ground/low other-library; do
  tree
  mkdir -p "$work/$place"
  printf '#ifdef KVISLA_TEST_DESKTOP\n#endif\n' >"$work/$place/reads.cpp"
  expect "a product file in $place that reads the test desktop's option" "$place/reads.cpp:1: reads KVISLA_TEST_DESKTOP"
  rm -rf "$work/other-library"
done
tree
mkdir -p "$work/src/1_ground/low/testing" "$work/src/8_startup/startup/test_desktop"
printf 'kv_room(FLOOR 1 HOLDS "the lower room" PARTS part testing)\n' >"$work/src/1_ground/low/room.cmake"
printf 'kv_room(FLOOR 8 HOLDS "the start-up" PARTS test_desktop)\n' >"$work/src/8_startup/startup/room.cmake"
for f in src/1_ground/low/tests/a_test.cpp src/1_ground/low/testing/helper.hpp src/8_startup/startup/test_desktop/hooks.cpp; do
  printf '#ifdef KVISLA_TEST_DESKTOP\n#endif\n' >"$work/$f"
done
check || fail "a test, a testing helper or the test build's start-up that reads the option is refused"

# The option in the product's build files: only in an if() (and its option()), and what it guards
# adds test targets and changes only those and the test executables (in the test makers' own
# code, the target each makes), or includes a test-only build file.
tree
mkdir -p "$work/lib/testing" "$work/cmake"
cat >"$work/CMakeLists.txt" <<'EOF'
option(KVISLA_TEST_DESKTOP "Build the test desktop" OFF)
include(cmake/helpers.cmake)
EOF
cat >"$work/cmake/helpers.cmake" <<'EOF'
function(kv_tests)
  cmake_parse_arguments(A "" "NAME" "LINK" ${ARGN})
  add_executable(${A_NAME} a.cpp)
  if(KVISLA_TEST_DESKTOP) # the macro of the tests' own code
    target_compile_definitions(${A_NAME} PRIVATE KVISLA_TEST_DESKTOP)
  endif()
endfunction()
EOF
cat >"$work/lib/CMakeLists.txt" <<'EOF'
kv_library(NAME lib SOURCES a.cpp)
kv_tests(NAME lib_tests LINK lib)
if(KVISLA_TEST_DESKTOP)
  kv_library(NAME lib_test_routes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/testing/routes.cpp LINK lib)
  kv_test_code(lib_test_routes)
  set_target_properties(lib_test_routes PROPERTIES FOLDER tests)
  target_link_libraries(lib_tests PRIVATE lib_test_routes)
  include(${CMAKE_CURRENT_SOURCE_DIR}/testing/routes.cmake)
endif()
EOF
printf 'if(KVISLA_TEST_DESKTOP)\n  add_compile_options(-O0)\nendif()\n' >"$work/lib/testing/routes.cmake"
# The test build's start-up: a target only that build adds, and the test build's kvisla's main.
mkdir -p "$work/src/8_startup/startup/test_desktop"
desktop="$work/src/8_startup/startup/test_desktop/test_desktop.cmake"
cat >"$desktop" <<'EOF'
kv_library(NAME kvisla_test_desktop SOURCES desk.cpp LINK lib)
set_property(TARGET kvisla PROPERTY SOURCES test_main.cpp)
target_link_libraries(kvisla PRIVATE kvisla_test_desktop)
target_link_libraries(lib_tests PRIVATE kvisla_test_desktop)
EOF
check || fail "the option's blocks that add test targets are refused"
# A product definition in the test build's own build file.
printf 'target_compile_definitions(kv_floor2 PRIVATE KV_TRICK)\n' >>"$desktop"
expect "a product library's definition in test_desktop.cmake" \
  "src/8_startup/startup/test_desktop/test_desktop.cmake:5: target_compile_definitions() in a test-only build file changes kv_floor2, which is a product target"
sed -i '$d' "$desktop"
while IFS='|' read -r what text named; do
  printf '%b' "$text" >"$work/src/1_ground/low/build_settings.cmake"
  expect "$what" "src/1_ground/low/build_settings.cmake:$named"
done <<'EOF'
a product library's definitions under the option|# the test build's own\nif(KVISLA_TEST_DESKTOP)\n  target_compile_definitions(kv_floor2 PRIVATE KV_TRICK)\nendif()\n|3: target_compile_definitions() under KVISLA_TEST_DESKTOP changes kv_floor2, which is neither a target this block adds nor a test executable
the user's build's branch|if(NOT KVISLA_TEST_DESKTOP)\nelse()\n  set_property(SOURCE a.cpp PROPERTY COMPILE_DEFINITIONS X)\nendif()\n|3: set_property() under KVISLA_TEST_DESKTOP changes what is no target (SOURCE)
a variable set under the option|if(FOO OR KVISLA_TEST_DESKTOP)\n  list(APPEND app_sources extra.cpp)\nendif()\n|2: list() under KVISLA_TEST_DESKTOP neither adds a target nor changes one this block adds
a product build file included under the option|if(KVISLA_TEST_DESKTOP)\n  include(${CMAKE_CURRENT_LIST_DIR}/more.cmake)\nendif()\n|2: include() under KVISLA_TEST_DESKTOP includes ${CMAKE_CURRENT_LIST_DIR}/more.cmake, which is no test-only build file
the option outside an if()|target_compile_definitions(kv_floor2 PRIVATE\n  $<$<BOOL:${KVISLA_TEST_DESKTOP}>:KV_TRICK>)\n|1: target_compile_definitions() names KVISLA_TEST_DESKTOP outside an if()
a generator expression that asks for a target only the test build adds|target_compile_definitions(kv_floor2 PRIVATE\n  $<$<TARGET_EXISTS:kvisla_test_desktop>:KV_TRICK>)\n|1: target_compile_definitions() names kvisla_test_desktop, a target only the test build adds, in a generator expression
a block that asks for a target only the test build adds|if(TARGET kvisla_test_desktop)\n  target_compile_definitions(kv_floor2 PRIVATE KV_TRICK)\nendif()\n|2: target_compile_definitions() under KVISLA_TEST_DESKTOP changes kv_floor2, which is neither a target this block adds nor a test executable
EOF
rm "$work/src/1_ground/low/build_settings.cmake"
# In a function that is no test maker, the target it makes is a product target.
sed -i 's/function(kv_tests)/function(kv_library)/' "$work/cmake/helpers.cmake"
expect "a library maker's own target under the option" \
  "cmake/helpers.cmake:5: target_compile_definitions() under KVISLA_TEST_DESKTOP changes \${A_NAME}"
rm -rf "$work/lib" "$work/cmake" "$work/CMakeLists.txt"

echo "check-layers: all cases passed"
