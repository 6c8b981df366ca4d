#!/usr/bin/env bash
# Signing large files from disk to disk: `ovlix sign IN -o OUT` (the
# streaming path) against `mutool sign` (on the same document with an empty
# signature field) and `openssl cms -sign` over the whole file (which must
# read and hash it too). Inputs: N pages of uncompressed content streams
# with a classic cross-reference table (make_input --padding content).
#
#   bench/stream.sh [--sizes "100mb 1gb"] [--runs N] [--build DIR]
#
# For each job: wall time (median, min, max and max/min over the runs, after
# one warm-up run), CPU time (user + system, mean) and peak RSS (largest of
# the runs), from /usr/bin/time. Runs: 10 at 100 MB, 3 at 1 GB unless --runs.
# Every output is checked once (pdfsig -nocert; openssl cms -verify for the
# floor). Uses an existing build (default build/); make_input is compiled
# here with g++. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sizes="100mb 1gb"
runs=""
build=$root/build
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
say() { echo "[stream] $*" >&2; }
[[ -x $build/ovlix ]] || { echo "no ovlix in $build: build the ovlix_cli target first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ovlix-stream-XXXXXX")
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 -o "$work/make_input" "$root/bench/make_input.cpp"
bash "$root/tests/pki/make_test_pki.sh" "$work/pki" >/dev/null 2>&1
pki=$work/pki
printf '%s' '{"password":"test-pass","placements":[]}' >"$work/invisible.json"

# measure NAME RUNS CMD...: one table row.
measure() {
  local name=$1 n=$2; shift 2
  "$@" >/dev/null 2>&1 || { echo "| $size | $name | failed | | | | | | |"; return; }
  local walls=() cpus=() rss=0 i
  for ((i = 0; i < n; i++)); do
    /usr/bin/time -f '%e %U %S %M' -o "$work/t" "$@" >/dev/null 2>&1
    read -r wall user sys kb <"$work/t"
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')")
    (( kb > rss )) && rss=$kb
  done
  printf '%s\n' "${walls[@]}" | sort -n >"$work/w"
  local median min max cpu
  median=$(awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}' "$work/w")
  min=$(head -n1 "$work/w"); max=$(tail -n1 "$work/w")
  cpu=$(printf '%s\n' "${cpus[@]}" | awk '{s+=$1} END {printf "%.2f", s/NR}')
  echo "| $size | $name | $median s | $min s | $max s | $(awk -v a="$max" -v b="$min" 'BEGIN {printf "%.2f", (b > 0) ? a/b : 0}') | $cpu s | $(awk -v k="$rss" 'BEGIN {printf "%.1f MB", k/1024}') | $check |"
}

echo "| input | signer | median wall | min | max | max/min | CPU | peak RSS | check |"
echo "|---|---|---|---|---|---|---|---|---|"
for size in $sizes; do
  case $size in 100mb) bytes=100000000; n=${runs:-10} ;; 1gb) bytes=1000000000; n=${runs:-3} ;;
    *) echo "unknown size $size" >&2; exit 2 ;; esac
  say "$size: inputs"
  in=$work/in-$size.pdf
  "$work/make_input" "$in" --bytes "$bytes" --padding content
  "$work/make_input" "$work/field-$size.pdf" --bytes "$bytes" --padding content --field invisible
  out=$work/out.pdf

  say "$size: ovlix"
  "$build/ovlix" sign "$in" "$pki/leaf-modern.p12" "@$work/invisible.json" -o "$out"
  check=$(pdfsig -nocert "$out" 2>&1 | grep -q 'Signature is Valid' && echo valid || echo invalid)
  measure "ovlix sign (file to file)" "$n" "$build/ovlix" sign "$in" "$pki/leaf-modern.p12" \
    "@$work/invisible.json" -o "$out"
  rm -f "$out"

  say "$size: mutool"
  mutool sign -s "$pki/leaf-modern.p12" -P test-pass -o "$out" "$work/field-$size.pdf" >/dev/null 2>&1 || true
  check=$(pdfsig -nocert "$out" 2>&1 | grep -q 'Signature is Valid' && echo valid || echo invalid)
  measure "mutool sign" "$n" mutool sign -s "$pki/leaf-modern.p12" -P test-pass -o "$out" "$work/field-$size.pdf"
  rm -f "$out" "$work/field-$size.pdf"

  say "$size: openssl cms"
  sign=(openssl cms -sign -binary -md sha256 -in "$in" -signer "$pki/leaf.pem" -inkey "$pki/leaf.key"
    -certfile "$pki/chain.pem" -outform DER -out "$work/sig.der")
  "${sign[@]}"
  check=$(openssl cms -verify -noverify -binary -inform DER -in "$work/sig.der" -content "$in" -out /dev/null \
    >/dev/null 2>&1 && echo valid || echo invalid)
  measure "openssl cms -sign" "$n" "${sign[@]}"
  rm -f "$in" "$work/sig.der"
done
