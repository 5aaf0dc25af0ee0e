#!/usr/bin/env bash
# cmake/kv_rooms.cmake at configure time, on a small tree of its own: a tree whose rooms keep their
# floors configures and each source is found in its room; a room that uses one above it stops the
# configure step with the check's own words.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/1_ground/low/part" "$work/src/2_tools/high"
printf 'kv_room(FLOOR 1 HOLDS "the lower room" PARTS part)\n' >"$work/src/1_ground/low/room.cmake"
printf 'kv_room(FLOOR 2 HOLDS "the upper room" USES 1_ground/low)\n' >"$work/src/2_tools/high/room.cmake"
echo '#pragma once' >"$work/src/1_ground/low/part/inner.hpp"
echo '#include "1_ground/low/part/inner.hpp"' >"$work/src/2_tools/high/up.cpp"
cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(rooms NONE)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PROJECT_SOURCE_DIR "$here")
include("$here/cmake/kv_rooms.cmake")
kv_read_rooms("$work/src")
kv_room_of(room 1_ground/low/part/inner.hpp)
message(STATUS "room of 1_ground/low/part/inner.hpp: \${room}")
CMAKE
configure() { rm -rf "$work/build"; cmake -S "$work" -B "$work/build" >"$work/out" 2>&1; }
fail() {
  echo "FAIL: $1" >&2
  cat "$work/out" >&2
  exit 1
}

configure || fail "a tree whose rooms keep their floors does not configure"
grep -qF "room of 1_ground/low/part/inner.hpp: 1_ground/low" "$work/out" || fail "a room's part is not found in its room"

printf 'kv_room(FLOOR 1 HOLDS "the lower room" PARTS part USES 2_tools/high)\n' >"$work/src/1_ground/low/room.cmake"
if configure; then fail "a room that uses one above it configures"; fi
grep -qF "The rooms of src/ do not hold" "$work/out" || fail "the configure step does not say the rooms do not hold"
# CMake wraps a message's lines.
tr -s ' \n' '  ' <"$work/out" | grep -qF "src/1_ground/low/room.cmake: 1_ground/low/ (floor 1) uses 2_tools/high/ (floor 2), a room above it" ||
  fail "the configure step does not name the use up a floor"
echo "kv_rooms: all cases passed"
