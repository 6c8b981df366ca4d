#!/usr/bin/env bash
# Runs the fuzz targets of the sanitizer tree, each for SECONDS, and fails
# when any of them finds a crash, a leak, a timeout or runs out of memory.
#
#   scripts/fuzz.sh SECONDS [TARGET...]     (default: every target)
#
# FUZZ_JOBS=N runs N targets at once (default 1). FUZZ_TREE names the tree
# (default build-asan, built by `scripts/build.sh sanitize`). Seeds are made
# by scripts/fuzz_seeds.sh when missing; each target keeps its growing corpus
# in <tree>/fuzz-corpus/<target>, its log in <tree>/fuzz-logs/<target>.log
# and what it finds in <tree>/fuzz-artifacts/<target>/ (turn each finding
# into an input under tests/fuzz/regressions/<target>/).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
tree=$(realpath "${FUZZ_TREE:-build-asan}")
jobs=${FUZZ_JOBS:-1}
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for program in "$tree"/tests/fuzz/fuzz_*; do targets+=("$(basename "${program#*/fuzz_}")"); done
fi
[[ ${#targets[@]} -gt 0 ]] || { echo "no fuzz targets in $tree (OVLIX_FUZZ=ON?)" >&2; exit 2; }
[[ -d $tree/fuzz-seeds ]] || scripts/fuzz_seeds.sh "$tree" >/dev/null

run_one() {
  local target=$1 seconds=$2 tree=$3
  local corpus="$tree/fuzz-corpus/$target" artifacts="$tree/fuzz-artifacts/$target"
  local log="$tree/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  # Per input: 25 s before it counts as a hang, 2 GB of memory at most.
  local status=0
  LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp \
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$tree/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$tree/fuzz-seeds/$target" \
    >"$log" 2>&1 || status=$?
  local last
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -E 's/ +/ /g' || true)
  if [[ $status -ne 0 ]]; then
    echo "FAIL $target (exit $status): $(grep -m1 -E 'ERROR|SUMMARY|timeout|out-of-memory' "$log" || true)"
    echo "  log: $log; artifacts: $artifacts"
    return 1
  fi
  echo "ok   $target: $last"
}
export -f run_one

printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$tree"
