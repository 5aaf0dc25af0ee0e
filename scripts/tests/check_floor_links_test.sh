#!/usr/bin/env bash
# scripts/check-floor-links on two small archives of its own: a lower floor that calls a function
# only the higher floor defines fails and is named; calls down a floor, and within one, pass.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
archive() {  # archive NAME SOURCE
  printf '%s\n' "$2" >"$1.c"
  cc -c -o "$1.o" "$1.c"
  rm -f "lib$1.a"
  ar rcs "lib$1.a" "$1.o"
}
fail() {
  echo "FAIL: $1" >&2
  cat out >&2
  exit 1
}

archive low 'int low_helper(void) { return 1; } int low_twice(void) { return 2 * low_helper(); }'
archive high 'int low_helper(void); int high_call(void) { return low_helper() + 1; }'
python3 "$here/scripts/check-floor-links" stamp liblow.a libhigh.a >out 2>&1 || fail "calls down a floor are refused"
[ -f stamp ] || fail "no stamp for floors that hold"

rm -f stamp
archive low 'int high_call(void); int low_up(void) { return high_call(); }'
if python3 "$here/scripts/check-floor-links" stamp liblow.a libhigh.a >out 2>&1; then fail "a call up a floor passes"; fi
grep -q "liblow.a(low.o) uses high_call, which only libhigh.a defines" out || fail "the call up a floor is not named"
[ ! -f stamp ] || fail "a stamp was written for floors that do not hold"
echo "check-floor-links: all cases passed"
