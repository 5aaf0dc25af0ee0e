#!/usr/bin/env bash
# scripts/test and scripts/run keep their own build folders, and scripts/run never configures the
# test desktop. Runs both scripts in a copy of the tree with cmake, ctest, npm and setup stubbed
# out: each stub records its arguments, and the stubbed build leaves a kvisla that only says it ran.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts" "$work/tree/tests/browser" "$work/tree/tests/mcp" "$work/bin"
cp "$here/scripts/run" "$here/scripts/test" "$work/tree/scripts/"
for stub in setup check-layers check-command-names; do printf '#!/usr/bin/env bash\nexit 0\n' >"$work/tree/scripts/$stub"; done
chmod +x "$work/tree/scripts/check-layers" "$work/tree/scripts/check-command-names"
log="$work/calls"
printf '#!/usr/bin/env bash\necho "check-user-build" >>"%s"\n' "$log" >"$work/tree/scripts/check-user-build"
cat >"$work/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "cmake \$*" >>"$log"
[ "\$3" != "-B" ] || mkdir -p "\$4"
if [ "\$1" = "--build" ]; then
  mkdir -p "\$2/bin"
  printf '#!/usr/bin/env bash\necho "kvisla ran"\n' >"\$2/bin/kvisla"
  chmod +x "\$2/bin/kvisla"
fi
STUB
for tool in ctest npm; do printf '#!/usr/bin/env bash\necho "%s $*" >>"%s"\n' "$tool" "$log" >"$work/bin/$tool"; done
chmod +x "$work/bin/"*

run() { (cd "$work/tree" && env -u KV_BUILD_DIR -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" bash "scripts/$1"); }
fail() {
  echo "FAIL: $1" >&2
  cat "$log" >&2
  exit 1
}

run test >/dev/null
configure=$(grep -- '-S . -B' "$log")
[[ $configure == *"-B build-test "* ]] || fail "scripts/test configures build-test/"
[[ $configure == *"-DKVISLA_TEST_DESKTOP=ON"* ]] || fail "scripts/test builds the test desktop"
grep -qx check-user-build "$log" || fail "scripts/test checks the user's build"
# The user's build takes its compiles from the test build's cache only when both batch the same
# files, whatever batch size a hand configure left in either folder's cache.
test_batch=$(grep -o -- '-DKV_UNITY_BATCH=[0-9]*' <<<"$configure" || true)
[ -n "$test_batch" ] || fail "scripts/test sets its batch size"

: >"$log"
[ "$(run run)" = "kvisla ran" ] || fail "scripts/run starts the program it built"
configure=$(grep -- '-S . -B' "$log")
[[ $configure == *"-B build "* ]] || fail "scripts/run configures build/"
[[ $configure == *"-DKVISLA_TEST_DESKTOP=OFF"* ]] || fail "scripts/run turns the test desktop off, whatever the cache holds"
grep -q -- '--build build ' "$log" || fail "scripts/run builds in build/"
[[ $configure == *"$test_batch "* || $configure == *"$test_batch" ]] || fail "scripts/run batches as scripts/test does ($test_batch)"
echo "ok"
