#!/usr/bin/env bash
# Signing large files from disk to disk: `ovlix sign IN -o OUT` (the
# streaming path; durable by default, and with --no-sync) against `mutool
# sign` (on the same document with an empty signature field) and `openssl
# cms -sign` over the whole file (which must read and hash it too). Inputs: N
# pages of uncompressed content streams with a classic cross-reference table
# (make_input --padding content).
#
#   bench/stream.sh [--sizes "100mb 1gb"] [--runs N] [--build DIR] [--no-mutool]
#
# The jobs run in interleaved rounds (one run of each per round, after one
# warm-up round), so that a slow spell of the machine falls on all of them
# alike. Each run starts without an output file (removed outside the timing:
# replacing a 1 GB file costs the filesystem a fraction of a second to free
# it, whoever writes the new one). For each job: wall time (median, min, max
# and max/min), CPU time (user + system, mean) and peak RSS (largest of the
# runs), from /usr/bin/time. Runs: 10 at 100 MB, 3 at 1 GB unless --runs.
# Every output is checked once (pdfsig -nocert; openssl cms -verify for the
# floor). Uses an existing build (default build/); make_input is compiled here
# with g++. Prints a Markdown table.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sizes="100mb 1gb"
runs=""
build=$root/build
with_mutool=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-mutool) with_mutool=0; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
# The key and certificates as PEM, the form openssl cms reads: no PKCS#12
# key derivations on either side.
cat "$pki/leaf.key" "$pki/leaf.pem" "$pki/chain.pem" >"$work/leaf-all.pem"
printf '%s' '{"placements":[]}' >"$work/invisible-pem.json"

# Jobs: name, output file, command. Filled per size.
names=() outputs=() commands=()
job() { names+=("$1"); outputs+=("$2"); commands+=("$3"); }

# run_rounds N: N timed rounds after a warm-up one; samples in $work/s-<job>.
run_rounds() {
  local n=$1 round j
  for ((round = 0; round <= n; round++)); do
    for j in "${!names[@]}"; do
      rm -f "${outputs[$j]}"
      if ((round == 0)); then
        bash -c "${commands[$j]}" >/dev/null 2>&1 || echo failed >"$work/failed-$j"
        continue
      fi
      /usr/bin/time -f '%e %U %S %M' -o "$work/t" bash -c "exec ${commands[$j]}" >/dev/null 2>&1 || true
      cat "$work/t" >>"$work/s-$j"
    done
  done
}

# row J CHECK: one table row from job J's samples.
row() {
  local j=$1 check=$2
  if [[ -e $work/failed-$j ]]; then echo "| $size | ${names[$j]} | failed | | | | | | |"; return; fi
  sort -n "$work/s-$j" | awk -v size="$size" -v name="${names[$j]}" -v check="$check" '
    { wall[NR] = $1; cpu += $2 + $3; if ($4 > rss) rss = $4 }
    END {
      n = NR
      median = (n % 2) ? wall[(n + 1) / 2] : (wall[n / 2] + wall[n / 2 + 1]) / 2
      printf "| %s | %s | %.2f s | %.2f s | %.2f s | %.2f | %.2f s | %.1f MB | %s |\n",
        size, name, median, wall[1], wall[n], (wall[1] > 0) ? wall[n] / wall[1] : 0, cpu / n, rss / 1024, check
    }' 
}

pdf_check() { pdfsig -nocert "$1" 2>&1 | grep -q 'Signature is Valid' && echo valid || echo invalid; }

echo "| input | signer | median wall | min | max | max/min | CPU | peak RSS | check |"
echo "|---|---|---|---|---|---|---|---|---|"
for size in $sizes; do
  case $size in 100mb) bytes=100000000; n=${runs:-10} ;; 1gb) bytes=1000000000; n=${runs:-3} ;;
    *) echo "unknown size $size" >&2; exit 2 ;; esac
  say "$size: inputs"
  in=$work/in-$size.pdf
  field=$work/field-$size.pdf
  "$work/make_input" "$in" --bytes "$bytes" --padding content
  names=() outputs=() commands=()
  rm -f "$work"/s-* "$work"/failed-*
  job "ovlix sign (file to file, PKCS#12)" "$work/o1.pdf" \
    "$build/ovlix sign $in $pki/leaf-modern.p12 @$work/invisible.json -o $work/o1.pdf"
  job "ovlix sign --no-sync (PKCS#12)" "$work/o2.pdf" \
    "$build/ovlix sign $in $pki/leaf-modern.p12 @$work/invisible.json -o $work/o2.pdf --no-sync"
  job "ovlix sign --no-sync (PEM)" "$work/o3.pdf" \
    "$build/ovlix sign $in $work/leaf-all.pem @$work/invisible-pem.json -o $work/o3.pdf --no-sync"
  if ((with_mutool)); then
    "$work/make_input" "$field" --bytes "$bytes" --padding content --field invisible
    job "mutool sign (PKCS#12)" "$work/o4.pdf" \
      "mutool sign -s $pki/leaf-modern.p12 -P test-pass -o $work/o4.pdf $field"
  fi
  job "openssl cms -sign (PEM)" "$work/sig.der" \
    "openssl cms -sign -binary -md sha256 -in $in -signer $pki/leaf.pem -inkey $pki/leaf.key -certfile $pki/chain.pem -outform DER -out $work/sig.der"
  say "$size: $n rounds of ${#names[@]} jobs"
  run_rounds "$n"
  for j in "${!names[@]}"; do
    out=${outputs[$j]}
    if [[ $out == *.der ]]; then
      check=$(openssl cms -verify -noverify -binary -inform DER -in "$out" -content "$in" -out /dev/null \
        >/dev/null 2>&1 && echo valid || echo invalid)
    else
      check=$(pdf_check "$out")
    fi
    row "$j" "$check"
    rm -f "$out"
  done
  rm -f "$in" "$field"
done
