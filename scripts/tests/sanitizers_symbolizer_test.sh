#!/usr/bin/env bash
# scripts/test-sanitizers does not start without a symbolizer: it answers 2 and says why before it
# sets anything up or builds. Runs the script in a copy of the tree with a PATH that holds only the
# tools it needs to get that far, and a setup that records that it ran.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts" "$work/bin"
cp "$here/scripts/test-sanitizers" "$work/tree/scripts/"
printf '#!/usr/bin/env bash\necho setup >>"%s/calls"\n' "$work" >"$work/tree/scripts/setup"
for tool in bash dirname; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
: >"$work/calls"

rc=0
(cd "$work/tree" && PATH="$work/bin" bash scripts/test-sanitizers thread) 2>"$work/err" || rc=$?
fail() {
  echo "FAIL: $1" >&2
  cat "$work/err" >&2
  exit 1
}
[ "$rc" -eq 2 ] || fail "without a symbolizer the script answers 2, not $rc"
grep -q "no llvm-symbolizer" "$work/err" || fail "it says that the symbolizer is missing"
[ ! -s "$work/calls" ] || fail "it stops before the setup"

# With one on the PATH it goes on to the setup (which stops it here: the stub's PATH has no more).
printf '#!/usr/bin/env bash\n' >"$work/bin/llvm-symbolizer"
chmod +x "$work/bin/llvm-symbolizer"
(cd "$work/tree" && PATH="$work/bin" bash scripts/test-sanitizers thread) >/dev/null 2>&1 || true
grep -qx setup "$work/calls" || fail "with a symbolizer the script goes on to the setup"
echo "ok"
