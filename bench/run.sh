#!/usr/bin/env bash
# Benchmarks the ovlix command against the PDF signers of Debian (mutool,
# podofosign, pdfsig) and against floors measured in the same run (one
# RSA-2048 signature, SHA-256, memory copy, `openssl cms -sign` over the whole
# file), then the in-process figures through the C interface. Prints one
# Markdown report on standard output.
#
#   bench/run.sh [--sizes "small 1mb 100mb 1gb"] [--runs N] [--no-inprocess] [-o REPORT.md]
#
# Sizes: small (one page, under 1 kB), 1mb, 100mb, 1gb; 1gb is skipped when
# the disk holding the temporary folder has less than 8 GB free. Every
# timing is the median of repeated whole-process runs (hyperfine when
# present), after one warm-up run; peak RSS comes from /usr/bin/time -v.
# Each peer's output is checked with `pdfsig -nocert`; a peer that fails is
# reported as failing, and its time is left out of the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sizes="small 1mb 100mb 1gb"
runs=""
inprocess=1
report=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-inprocess) inprocess=0; shift ;;
    -o) report=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

say() { echo "[bench] $*" >&2; }

# --- tools ------------------------------------------------------------------

# Debian packages of the peers and helpers, installed when missing and when
# this script may install (root or sudo); otherwise the peer is reported as
# not installed.
install_missing() {
  local missing=()
  local pair
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null || {
      say "cannot install ${missing[*]} (not root); continuing without them"
      return 0
    }
    sudo=(sudo -n)
  fi
  say "installing ${missing[*]}"
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
    { "${sudo[@]}" apt-get update -qq >/dev/null 2>&1 &&
      "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1; } ||
    say "could not install ${missing[*]}; continuing without them"
}
install_missing cmake:cmake ninja:ninja-build python3:python3 openssl:openssl /usr/bin/time:time \
  hyperfine:hyperfine mutool:mupdf-tools podofosign:libpodofo-utils pdfsig:poppler-utils \
  certutil:libnss3-tools pk12util:libnss3-tools taskset:util-linux
if [[ $inprocess -eq 1 && ! -f /usr/include/benchmark/benchmark.h ]]; then
  install_missing /usr/include/benchmark/benchmark.h:libbenchmark-dev
fi

for tool in cmake ninja python3 openssl /usr/bin/time pdfsig; do
  command -v "$tool" >/dev/null 2>&1 || { echo "bench: $tool is required" >&2; exit 1; }
done

# --- build ------------------------------------------------------------------

build=$root/build-bench
say "building Release into $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVLIX_BENCH=ON >/dev/null
targets=(ovlix_cli ovlix make_input memcopy)
[[ $inprocess -eq 1 ]] && targets+=(ovlix_inprocess)
ninja -C "$build" -j2 "${targets[@]}" >/dev/null
ovlix=$build/ovlix
make_input=$build/bench/make_input

# --- temporary folder, credentials ------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/ovlix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$work/results.tsv  # size job mode seconds rss_kb status bytes cpu_seconds
: >"$results"
content=""  # the signed data of the CMS floor job

say "making the test credential"
pki=$work/pki
bash "$root/tests/pki/make_test_pki.sh" "$pki" >/dev/null
pfx=$pki/leaf-modern.p12
printf '%s' '{"password":"test-pass","placements":[]}' >"$work/invisible.json"
printf '%s' '{"password":"test-pass","page":1,"rect":[300,55,575,175],"cn":"Bench Signer","reason":"Benchmark"}' \
  >"$work/visible.json"

nss=""
nick=""
if command -v certutil >/dev/null && command -v pk12util >/dev/null; then
  nss=$work/nss
  mkdir -p "$nss"
  certutil -N -d "sql:$nss" --empty-password
  pk12util -i "$pfx" -d "sql:$nss" -W test-pass >/dev/null 2>&1
  # The signer is the certificate with a private key (trust "u,u,u").
  nick=$(certutil -L -d "sql:$nss" | sed -n 's/[[:space:]]*u,u,u[[:space:]]*$//p' | head -n 1)
  [[ -n $nick ]] || nss=""
fi

# --- timing helpers -----------------------------------------------------------

runs_for() {
  if [[ -n $runs ]]; then echo "$runs"; return; fi
  case "$1" in small|1mb) echo 20 ;; 100mb) echo 7 ;; *) echo 3 ;; esac
}

# timing RUNS CMD...: "WALL CPU", the median wall time of RUNS runs after
# one warm-up run, and the mean user + system time per run (which the load
# of other processes disturbs less).
timing() {
  local n=$1; shift
  if command -v hyperfine >/dev/null; then
    hyperfine -N --style none --warmup 1 --runs "$n" --export-json "$work/hf.json" -- \
      "$(printf '%q ' "$@")" >/dev/null 2>&1 || return 1
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["median"], r["user"] + r["system"])' \
      "$work/hf.json"
  else
    "$@" >/dev/null 2>&1 || return 1
    local times=() i start end
    for ((i = 0; i < n; i++)); do
      start=$(date +%s%N)
      "$@" >/dev/null 2>&1 || return 1
      end=$(date +%s%N)
      times+=("$(( end - start ))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.9f -\n", m/1e9}'
  fi
}

# peak_rss_kb CMD...: the maximum resident set size of one run.
peak_rss_kb() {
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null || return 1
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt"
}

# check_pdf OUT: "valid" when pdfsig says the last signature is valid.
check_pdf() {
  local out
  out=$(pdfsig -nocert "$1" 2>&1) || true
  if grep -q 'Signature Validation: Signature is Valid' <<<"$out" &&
     grep -q 'Total document signed' <<<"$out"; then
    echo valid
  else
    echo "invalid"
  fi
}

# check_cms SIG.der CONTENT: "valid" when openssl verifies the detached
# signature over CONTENT (the certificate chain is not checked).
check_cms() {
  if openssl cms -verify -noverify -binary -inform DER -in "$1" -content "$2" -out /dev/null \
      >/dev/null 2>&1; then
    echo valid
  else
    echo invalid
  fi
}

# job SIZE NAME MODE OUT CMD...: checks one run's output, times the command
# and records the result. OUT is the file the command writes ("" when none).
job() {
  local size=$1 name=$2 mode=$3 out=$4; shift 4
  local status seconds rss
  say "$size: $name ($mode)"
  rm -f "$out"
  if ! "$@" >"$work/job.log" 2>&1; then
    status="failed: $(tr '\n\t' '  ' <"$work/job.log" | cut -c1-80)"
  elif [[ $out == *.pdf ]]; then
    status=$(check_pdf "$out")
  elif [[ $out == *.der ]]; then
    status=$(check_cms "$out" "$content")
  else
    status=valid
  fi
  local times="- -"
  rss=-
  if [[ $status == valid ]]; then
    times=$(timing "$(runs_for "$size")" "$@") || times="- -"
    rss=$(peak_rss_kb "$@") || rss=-
  fi
  seconds=${times% *}
  local cpu=${times#* }
  local bytes=0
  [[ -n $out && -f $out ]] && bytes=$(stat -c %s "$out")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$size" "$name" "$mode" "$seconds" "$rss" "$status" "$bytes" \
    "$cpu" >>"$results"
  rm -f "$out"
}

# --- floors -------------------------------------------------------------------

say "floors: RSA-2048, SHA-256, memory copy"
rsa_sign_seconds=$(openssl speed -seconds 2 rsa2048 2>/dev/null |
  awk '/^rsa 2048 bits/ {v=$4; sub(/s$/, "", v); print v; exit}')
sha256_bytes_per_second=$(openssl speed -seconds 2 -bytes 1048576 -evp sha256 2>/dev/null |
  awk '/^sha256/ {v=$2; sub(/k$/, "", v); print v * 1000; exit}')
memcopy_gb_per_second=$("$build/bench/memcopy" 256)

# --- inputs and jobs ----------------------------------------------------------

bytes_for() {
  case "$1" in small) echo 0 ;; 1mb) echo 1000000 ;; 100mb) echo 100000000 ;; 1gb) echo 1000000000 ;;
    *) echo "unknown size $1" >&2; exit 2 ;; esac
}

free_gb() { df -P -k "$work" | awk 'NR==2 {print int($4 / 1024 / 1024)}'; }

for size in $sizes; do
  bytes=$(bytes_for "$size")
  if [[ $size == 1gb && $(free_gb) -lt 8 ]]; then
    say "skipping 1gb: less than 8 GB free"
    printf '%s\t%s\t%s\t-\t-\tskipped (disk)\t0\t-\n' "$size" all all >>"$results"
    continue
  fi
  say "$size: generating inputs"
  in=$work/in-$size.pdf
  "$make_input" "$in" --bytes "$bytes"
  "$make_input" "$work/in-$size-field-invisible.pdf" --bytes "$bytes" --field invisible
  "$make_input" "$work/in-$size-field-visible.pdf" --bytes "$bytes" --field visible
  printf '%s\tinput\t-\t-\t-\t-\t%s\t-\n' "$size" "$(stat -c %s "$in")" >>"$results"
  out=$work/out.pdf

  job "$size" ovlix invisible "$out" "$ovlix" sign "$in" "$pfx" "@$work/invisible.json" -o "$out"
  job "$size" ovlix visible "$out" "$ovlix" sign "$in" "$pfx" "@$work/visible.json" -o "$out"

  if command -v mutool >/dev/null; then
    # mutool signs existing fields only: the same document with an empty field.
    job "$size" mutool invisible "$out" mutool sign -s "$pfx" -P test-pass -o "$out" \
      "$work/in-$size-field-invisible.pdf"
    job "$size" mutool visible "$out" mutool sign -s "$pfx" -P test-pass -o "$out" \
      "$work/in-$size-field-visible.pdf"
  else
    printf '%s\tmutool\tall\t-\t-\tnot installed\t0\t-\n' "$size" >>"$results"
  fi
  rm -f "$work/in-$size-field-invisible.pdf" "$work/in-$size-field-visible.pdf"

  if command -v podofosign >/dev/null; then
    job "$size" podofosign invisible "$out" podofosign -in "$in" -out "$out" -cert "$pki/leaf.pem" \
      -pkey "$pki/leaf.key" -digest SHA256
    job "$size" podofosign visible "$out" podofosign -in "$in" -out "$out" -cert "$pki/leaf.pem" \
      -pkey "$pki/leaf.key" -digest SHA256 -annot-position 1,105,262,97,42 -annot-print \
      -annot-text "2,4,Bench Signer" -annot-text "2,12,Reason: Benchmark"
  else
    printf '%s\tpodofosign\tall\t-\t-\tnot installed\t0\t-\n' "$size" >>"$results"
  fi

  if [[ -n $nss ]]; then
    # pdfsig 22.12 adds a signature field without a placement: invisible only.
    job "$size" pdfsig invisible "$out" pdfsig -nssdir "sql:$nss" -add-signature -nick "$nick" \
      -digest SHA256 "$in" "$out"
  else
    printf '%s\tpdfsig\tall\t-\t-\tnot installed\t0\t-\n' "$size" >>"$results"
  fi

  content=$in
  job "$size" "openssl cms" floor "$work/sig.der" openssl cms -sign -binary -md sha256 -in "$in" \
    -signer "$pki/leaf.pem" -inkey "$pki/leaf.key" -certfile "$pki/chain.pem" -outform DER \
    -out "$work/sig.der"
  rm -f "$in"
done

# --- in-process ---------------------------------------------------------------

inprocess_json=$work/inprocess.json
if [[ $inprocess -eq 1 ]]; then
  say "in-process figures"
  "$make_input" "$work/small.pdf"
  "$make_input" "$work/pages-1000.pdf" --pages 1000
  "$make_input" "$work/pages-10000.pdf" --pages 10000
  taskset -c 0 "$build/bench/ovlix_inprocess" --benchmark_min_time=2 --benchmark_format=json \
    --benchmark_out_format=json --benchmark_out="$inprocess_json" \
    "$pki" "$work/small.pdf" "$work/pages-1000.pdf" "$work/pages-10000.pdf" >/dev/null 2>&1 ||
    { say "in-process benchmark failed"; : >"$inprocess_json"; }
else
  : >"$inprocess_json"
fi

# --- report -------------------------------------------------------------------

package_version() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo "not installed"; }
peers="mutool $(package_version mupdf-tools), podofosign $(package_version libpodofo-utils), pdfsig $(package_version poppler-utils), OpenSSL $(openssl version | awk '{print $2}')"
machine="$(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), $(free -g | awk '/Mem:/ {print $2}') GiB"
python3 "$root/bench/report.py" "$results" "$inprocess_json" \
  "$rsa_sign_seconds" "$sha256_bytes_per_second" "$memcopy_gb_per_second" "$machine" \
  "$("$ovlix" version 2>/dev/null || echo '?')" "$peers" >"$work/report.md"
cat "$work/report.md"
if [[ -n $report ]]; then cp "$work/report.md" "$report"; fi
