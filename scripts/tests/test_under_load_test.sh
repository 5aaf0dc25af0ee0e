#!/usr/bin/env bash
# scripts/test-under-load's CI modes run .ci/run in a fresh clone of the commit, each run beside
# stress-ng on every core (--ci) or pinned to two cores with stress-ng on the same two
# (--ci-pinned), and say how each run ended. Runs the script in a small repository whose .ci/run
# only records where it ran, with stress-ng and taskset stubbed out.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/.ci" "$work/bin"
cp "$here/scripts/test-under-load" "$tree/scripts/"
# The summary's first line as scripts/test writes it, so that the mode's reading of it follows it.
HEADER=$(grep -o 'scripts/test: wall time [^"]*' "$here/scripts/test" | head -1 | sed 's/\$rc/0/')
[ -n "$HEADER" ] || { echo "FAIL: scripts/test writes no summary line" >&2; exit 1; }
export LOG="$work/calls" COUNT="$work/count" HEADER
cat >"$tree/.ci/run" <<'CI'
#!/usr/bin/env bash
n=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo "$n" >"$COUNT"
echo "ci $n $PWD $(git rev-parse HEAD) cores $(taskset -pc $$ 2>/dev/null | sed 's/.*: //')" >>"$LOG"
[ ! -e untracked ] || echo "ci saw the untracked file" >>"$LOG"
echo "$HEADER"
echo "  total       0 min 01 s"
[[ " ${FAIL_RUNS:-} " != *" $n "* ]]
CI
chmod +x "$tree/.ci/run"
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.name=t -c user.email=t@example.invalid commit -qm tree
commit=$(git -C "$tree" rev-parse HEAD)
touch "$tree/untracked"
printf '#!/usr/bin/env bash\necho "stress-ng $*" >>"%s"\nexec sleep 600\n' "$LOG" >"$work/bin/stress-ng"
printf '#!/usr/bin/env bash\n[ "$1" != -c ] || echo "taskset $*" >>"%s"\nexec /usr/bin/taskset "$@"\n' "$LOG" >"$work/bin/taskset"
chmod +x "$work/bin/"*

fail() {
  echo "FAIL: $1" >&2
  echo "--- output" >&2
  echo "$out" >&2
  echo "--- calls" >&2
  cat "$LOG" >&2
  exit 1
}
# The kept logs of failed runs go to TMPDIR, here inside the test's folder.
mkdir -p "$work/tmp"
under_load() { (cd "$tree" && TMPDIR="$work/tmp" PATH="$work/bin:$PATH" bash scripts/test-under-load "$@" 2>&1); }

rc=0
out=$(FAIL_RUNS=2 under_load --ci 2) || rc=$?
[ $rc -ne 0 ] || fail "a failed run fails the mode"
grep -q '^run 1: passed in 0 min [0-9]* s$' <<<"$out" || fail "the passing run says so, with its time"
grep -q '^run 2: failed (exit 1) after 0 min [0-9]* s; its log: ' <<<"$out" || fail "the failing run says so, with its exit, time and log"
kept=$(sed -n 's/^run 2: failed .*its log: //p' <<<"$out")
grep -qF "$HEADER" "$kept" || fail "the failing run's log is kept"
[ "$(grep -c '^ *total ' <<<"$out")" -eq 2 ] || fail "each run's phase table is printed"
grep -q "passed 1 of 2 runs beside stress-ng --cpu $(nproc) on every core" <<<"$out" || fail "the count of passes and the load"
[ "$(grep -c "^stress-ng --cpu $(nproc) --cpu-load 100" "$LOG")" -eq 2 ] || fail "one stress-ng a run, a worker a core"
! grep -q -- '--taskset' "$LOG" || fail "--ci pins nothing"
[ "$(grep -c "^ci [12] .* $commit " "$LOG")" -eq 2 ] || fail ".ci/run ran on the commit in each run"
! grep -q "^ci [0-9] $tree " "$LOG" || fail ".ci/run ran in a clone, not in the checkout"
! grep -q 'untracked' "$LOG" || fail "the clone is fresh"

: >"$LOG"
rm -f "$COUNT"
out=$(KV_LOAD_CORES=0 under_load --ci-pinned 1) || fail "a passing pinned run passes the mode"
grep -q '^run 1: passed in ' <<<"$out" || fail "the pinned run says how it ended"
grep -q "^taskset -c 0 bash .ci/run" "$LOG" || fail "--ci-pinned runs .ci/run on the cores"
grep -q "^ci 1 .* cores 0$" "$LOG" || fail ".ci/run ran on those cores alone"
grep -q "^stress-ng --cpu 1 --taskset 0 " "$LOG" || fail "stress-ng keeps the same cores busy, a worker a core"
grep -q "passed 1 of 1 runs pinned to cores 0 with stress-ng --cpu 1 on them" <<<"$out" || fail "the pinned count and load"
echo "ok"
