#!/usr/bin/env bash
# scripts/check-floor-links on two small archives of its own: a lower floor that uses a symbol only
# the higher floor defines fails, whatever the symbol's kind (a function, data, a common symbol),
# and is named by the source file and line that uses it, also where that file is compiled in a
# batch with others (a unity build), from a file-scope initialiser too; a use of an instantiation of
# our own template that only the higher floor makes fails; uses down a floor, and within one, pass.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
archive() {  # archive NAME SOURCE [FLAGS...]: libNAME.a of one object, with its line table
  local name="$1" source="$2"
  shift 2
  printf '%s\n' "$source" >"$name.c"
  cc -g -O0 "$@" -c -o "$name.o" "$name.c"
  rm -f "lib$name.a"
  ar rcs "lib$name.a" "$name.o"
}
fail() {
  echo "FAIL: $1" >&2
  cat out >&2
  exit 1
}
check() { python3 "$here/scripts/check-floor-links" stamp liblow.a libhigh.a >out 2>&1; }
# archive_cxx NAME SOURCE: as archive, in C++ and optimised with line tables, as RelWithDebInfo builds.
cxx=$(command -v clang++-16 || command -v c++)
archive_cxx() {
  printf '%s\n' "$2" >"$1.cpp"
  "$cxx" -O2 -g1 -c -o "$1.o" "$1.cpp"
  rm -f "lib$1.a"
  ar rcs "lib$1.a" "$1.o"
}

archive low 'int low_helper(void) { return 1; } int low_twice(void) { return 2 * low_helper(); }'
archive high 'int low_helper(void); int high_call(void) { return low_helper() + 1; }'
check || fail "calls down a floor are refused"
[ -f stamp ] || fail "no stamp for floors that hold"

# The lower floor's batch: first.c, then second.c, whose third line uses the higher floor's symbol.
# A common symbol is what a C file's tentative definition becomes with -fcommon; a weak reference
# (a declaration marked weak, which links without a definition) is a use all the same.
while IFS='|' read -r kind definition declaration use; do
  rm -f stamp
  archive high "$definition" -fcommon
  printf 'int first(void) { return 0; }\n' >first.c
  printf '%s\nint second(void) {\n  return %s;\n}\n' "$declaration" "$use" >second.c
  printf '#include "first.c"\n#include "second.c"\n' >batch.c
  archive low '#include "batch.c"'
  if check; then fail "a use up a floor of $kind passes"; fi
  name="${use%%(*}"
  grep -q "second.c:3 (liblow.a, low.o) uses $name, which only libhigh.a defines" out ||
    fail "the use up a floor of $kind is not named by its file and line"
  [ ! -f stamp ] || fail "a stamp was written for floors that do not hold"
done <<'EOF'
a function|int high_call(void) { return 1; }|int high_call(void);|high_call()
data|int high_value = 3;|extern int high_value;|high_value
a common symbol|int high_common;|extern int high_common;|high_common
a weak reference|int high_weak(void) { return 1; }|__attribute__((weak)) int high_weak(void);|high_weak()
EOF
# A weak copy of a header's inline code that only the higher floor's batch happens to emit (the
# library that declares it defines it too) is no use up a floor.
rm -f stamp
archive high '__attribute__((weak)) int shared_inline(void) { return 4; }'
archive low 'int shared_inline(void); int low_use(void) { return shared_inline(); }'
check || fail "a weak copy that the higher floor emits is taken for a use up a floor"
[ -f stamp ] || fail "no stamp for floors whose only shared symbol is a weak copy"
# A template of ours whose instantiation only the higher floor makes (explicitly, a weak definition
# as an inline copy is): the lower floor, which saw only its declaration, takes it from above.
rm -f stamp
archive_cxx high 'namespace vimse { template <class T> T twice(T v) { return v + v; } template int twice<int>(int); }'
archive_cxx low $'namespace vimse { template <class T> T twice(T v); }\nint low_use(int v) {\n  return vimse::twice(v);\n}'
if check; then fail "a use of the higher floor's explicit instantiation passes"; fi
grep -q "low.cpp:3 (liblow.a, low.o) uses int vimse::twice<int>(int), which only libhigh.a defines" out ||
  fail "the use of the higher floor's explicit instantiation is not named by its file and line"
# A file-scope initialiser of a batch's file that calls up a floor is named by that file.
archive_cxx high 'int high_call() { return 1; }'
printf 'int first() { return 0; }\n' >first.cpp
printf 'int high_call();\nnamespace {\nint kept = high_call();\n}\nint second() { return kept; }\n' >second.cpp
archive_cxx low $'#include "first.cpp"\n#include "second.cpp"'
if check; then fail "a file-scope initialiser's use up a floor passes"; fi
grep -q "second.cpp:3 (liblow.a, low.o) uses high_call()" out || fail "a file-scope initialiser's use up a floor is not named by its file"
echo "check-floor-links: all cases passed"
