#!/usr/bin/env bash
# The ovlix command end to end, every command from the shell: a CMS made by
# `ovlix cms` verifies with openssl, prepare, cms and embed give a valid
# signature, the other commands do what they say, and failures reach stderr
# with a non-zero exit.
set -euo pipefail
cli="$OVLIX_CLI"
pki="$OVLIX_TEST_PKI"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

[ "$("$cli" version)" = "1.0.5" ] || fail "version"
[ "$("$cli" --version)" = "1.0.5" ] || fail "--version"

# Help goes to stdout with exit 0; wrong arguments give the usage on stderr
# with exit 2; a misspelt key is named with the nearest known one.
"$cli" help sign > "$work/help.txt" || fail "help exit status"
grep -q '^usage: ovlix sign IN.pdf CREDENTIALS' "$work/help.txt" || fail "help usage line"
grep -q '^  lock_fields (text list)$' "$work/help.txt" || fail "help key list"
status=0; "$cli" sign 2>"$work/usage.txt" >/dev/null || status=$?
[ "$status" = 2 ] && grep -q '^usage: ovlix sign' "$work/usage.txt" || fail "usage ($status)"
status=0
"$cli" cms /dev/null "$pki/leaf-modern.p12" '{"pasword":"test-pass","reason":"x"}' -o "$work/x" \
  2>"$work/warn.txt" || status=$?
grep -qx 'ovlix: warning: option "pasword" is unknown and ignored (did you mean password?)' \
  "$work/warn.txt" || fail "misspelt key warning: $(cat "$work/warn.txt")"
grep -qx 'ovlix: warning: option "reason" is not read by cms; it is ignored' "$work/warn.txt" \
  || fail "foreign key warning: $(cat "$work/warn.txt")"
[ "$status" = 1 ] || fail "the misspelt password must still fail ($status)"

printf 'content to sign' > "$work/data.bin"
printf '{"password":"test-pass","hash_algo":"sha384","pades":true}' > "$work/opts.json"
"$cli" cms "$work/data.bin" "$pki/leaf-modern.p12" @"$work/opts.json" -o "$work/sig.der"
openssl cms -verify -binary -inform DER -in "$work/sig.der" -content "$work/data.bin" \
  -CAfile "$pki/root.pem" -purpose any -out /dev/null 2>"$work/verify.txt" \
  || fail "openssl rejected the CMS: $(cat "$work/verify.txt")"

# PEM credentials need no password; the CMS goes to standard output.
"$cli" cms "$work/data.bin" "$pki/key-then-certs.pem" > "$work/sig2.der"
openssl cms -verify -binary -inform DER -in "$work/sig2.der" -content "$work/data.bin" \
  -CAfile "$pki/root.pem" -purpose any -out /dev/null 2>/dev/null || fail "PEM signature"

if "$cli" cms "$work/data.bin" "$pki/leaf-modern.p12" '{"password":"nope"}' -o "$work/x" 2>"$work/err.txt"; then
  fail "wrong password accepted"
fi
grep -q '^ovlix: pkcs12: ' "$work/err.txt" || fail "message: $(cat "$work/err.txt")"
[ ! -e "$work/x" ] || fail "output written on failure"

sample="$(dirname "$0")/../../samples/sample.pdf"
"$cli" prepare "$sample" '{}' -o "$work/prepared.pdf" --tbs "$work/tbs.bin"
"$cli" cms "$work/tbs.bin" "$pki/key-then-certs.pem" -o "$work/tbs.der"
"$cli" embed "$work/prepared.pdf" "$work/tbs.der" -o "$work/signed.pdf"
pdfsig -nocert "$work/signed.pdf" | grep -q "Signature is Valid." || fail "embed"
[ "$(stat -c %s "$work/signed.pdf")" = "$(stat -c %s "$work/prepared.pdf")" ] || fail "length changed"

if "$cli" embed "$work/data.bin" "$work/tbs.der" -o "$work/y" 2>"$work/err2.txt"; then
  fail "embed into a file without placeholder"
fi
grep -qx 'ovlix: no /ByteRange' "$work/err2.txt" || fail "embed message: $(cat "$work/err2.txt")"

valid_signatures() { pdfsig -nocert "$@" 2>/dev/null | grep -c "Signature is Valid." || true; }

# Every other command, from the shell: sign, fields then sign-field,
# metadata, decrypt (password from a file that echo wrote) and timestamp.
"$cli" sign "$sample" "$pki/leaf-modern.p12" '{"password":"test-pass","reason":"CLI"}' -o "$work/signed1.pdf"
[ "$(valid_signatures "$work/signed1.pdf")" = 1 ] || fail "sign"
# --no-sync changes when the file reaches the disk, never its bytes; on
# standard output it has nothing to do.
fixed='{"password":"test-pass","signing_time":"D:20250102030405Z"}'
"$cli" sign "$sample" "$pki/leaf-modern.p12" "$fixed" -o "$work/synced.pdf"
"$cli" sign "$sample" "$pki/leaf-modern.p12" "$fixed" -o "$work/unsynced.pdf" --no-sync
"$cli" sign "$sample" "$pki/leaf-modern.p12" "$fixed" --no-sync > "$work/piped.pdf"
cmp -s "$work/synced.pdf" "$work/unsynced.pdf" || fail "--no-sync changed the bytes"
cmp -s "$work/synced.pdf" "$work/piped.pdf" || fail "--no-sync on standard output"
[ "$(valid_signatures "$work/unsynced.pdf")" = 1 ] || fail "sign --no-sync"
"$cli" fields "$sample" '{"field_name":"Approval"}' -o "$work/with-field.pdf"
echo '{"password":"test-pass","field_name":"Approval"}' > "$work/field-opts.json"
"$cli" sign-field "$work/with-field.pdf" "$pki/leaf-modern.p12" @"$work/field-opts.json" -o "$work/field-signed.pdf"
pdfsig -nocert "$work/field-signed.pdf" | grep -q "Signature Field Name: Approval" || fail "sign-field"
[ "$(valid_signatures "$work/field-signed.pdf")" = 1 ] || fail "sign-field validity"
"$cli" metadata "$sample" '{"title":"CLI Title","author":"Jane Doe"}' -o "$work/meta.pdf"
pdfinfo "$work/meta.pdf" | grep -q "^Title: *CLI Title" || fail "metadata"

"$cli" sign "$sample" "$pki/leaf-modern.p12" '{"password":"test-pass","encrypt_password":"open sesame"}' -o "$work/locked.pdf"
echo "open sesame" > "$work/password.txt"
"$cli" decrypt "$work/locked.pdf" @"$work/password.txt" -o "$work/open.pdf"
qpdf --show-encryption "$work/open.pdf" | grep -q "File is not encrypted" || fail "decrypt"

# A document timestamp from the local timestamp authority.
exec {service_in}> >(python3 "$(dirname "$0")/../pki/pki_service.py" --pki "$pki" --port-file "$work/port" \
                      --lifetime 120 >/dev/null 2>&1)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the PKI service did not start"
"$cli" timestamp "$work/signed1.pdf" "{\"tsa_fallback\":false,\"tsa_url\":\"http://127.0.0.1:$(cat "$work/port")/tsa\"}" -o "$work/stamped.pdf"
exec {service_in}>&-
pdfsig -nocert "$work/stamped.pdf" 2>/dev/null | grep -q "Signature Field Name: ArchiveTimestamp" || fail "timestamp"
[ "$(valid_signatures "$work/stamped.pdf")" = 1 ] || fail "the signature after the timestamp"

# verify: exit 0 when every signature is valid and trusted, 1 when one is
# not, 4 when there is none; the summary by default, the report with --json.
"$cli" verify "$work/stamped.pdf" --trust "$pki/root.pem" > "$work/verify.txt" || fail "verify: $(cat "$work/verify.txt")"
grep -q "^verdict: valid$" "$work/verify.txt" || fail "verify summary: $(cat "$work/verify.txt")"
grep -q "document timestamp in field 'ArchiveTimestamp': valid" "$work/verify.txt" || fail "verify timestamp line"
"$cli" verify "$work/signed1.pdf" --trust "$pki/root.pem" --json > "$work/verify.json" || fail "verify --json"
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); assert r["signatures"][0]["pades_level"] == "B-B", r' \
  "$work/verify.json" || fail "verify report"
set +e
"$cli" verify "$work/signed1.pdf" > /dev/null; untrusted=$?
"$cli" verify "$sample" > /dev/null; unsigned=$?
"$cli" verify "$work/locked.pdf" --trust "$pki/root.pem" --password @"$work/password.txt" > /dev/null; locked=$?
"$cli" verify > /dev/null 2>&1; usage=$?
set -e
[ "$untrusted" = 1 ] || fail "verify without the test root: exit $untrusted"
[ "$unsigned" = 4 ] || fail "verify of an unsigned file: exit $unsigned"
[ "$locked" = 0 ] || fail "verify of an encrypted file: exit $locked"
[ "$usage" = 2 ] || fail "verify without a file: exit $usage"
# sign-batch: every good input signed under its own name, a damaged one
# reported by name without stopping the others, exit status 1.
mkdir -p "$work/batch-in/sub"
for name in one two three; do cp "$sample" "$work/batch-in/$name.pdf"; done
cp "$work/meta.pdf" "$work/batch-in/sub/four.pdf"
head -c 300 "$sample" > "$work/batch-in/broken.pdf"
if "$cli" sign-batch "$pki/leaf-modern.p12" '{"password":"test-pass","reason":"Batch"}' -O "$work/batch-out" \
    --jobs 2 "$work/batch-in/one.pdf" "$work/batch-in/broken.pdf" "$work/batch-in/two.pdf" \
    "$work/batch-in/three.pdf" "$work/batch-in/sub/four.pdf" 2>"$work/batch-err.txt"; then
  fail "sign-batch with a broken input exited 0"
fi
grep -q "^ovlix: $work/batch-in/broken.pdf: load PDF: " "$work/batch-err.txt" || fail "batch message: $(cat "$work/batch-err.txt")"
grep -qx "ovlix: 1 of 5 files failed" "$work/batch-err.txt" || fail "batch summary: $(cat "$work/batch-err.txt")"
[ "$(ls "$work/batch-out" | tr '\n' ' ')" = "four.pdf one.pdf three.pdf two.pdf " ] || fail "batch outputs: $(ls -a "$work/batch-out")"
for name in one two three four; do
  [ "$(valid_signatures "$work/batch-out/$name.pdf")" = 1 ] || fail "batch output $name"
done
pdfinfo "$work/batch-out/four.pdf" | grep -q "^Title: *CLI Title" || fail "batch output four is not its input signed"
# All good: exit 0, nothing on stderr.
"$cli" sign-batch "$pki/key-then-certs.pem" '{}' -O "$work/batch-all" "$work/batch-in/one.pdf" 2>"$work/batch-err2.txt" \
  || fail "sign-batch of good inputs: $(cat "$work/batch-err2.txt")"
[ ! -s "$work/batch-err2.txt" ] || fail "sign-batch printed: $(cat "$work/batch-err2.txt")"
[ "$(valid_signatures "$work/batch-all/one.pdf")" = 1 ] || fail "batch with PEM"
"$cli" sign-batch "$pki/key-then-certs.pem" '{}' -O "$work/batch-unsynced" --no-sync "$work/batch-in/one.pdf" \
  || fail "sign-batch --no-sync"
[ "$(valid_signatures "$work/batch-unsynced/one.pdf")" = 1 ] || fail "batch with --no-sync"
# Two inputs with one name: refused before anything is signed.
if "$cli" sign-batch "$pki/leaf-modern.p12" '{"password":"test-pass"}' -O "$work/batch-dup" \
    "$work/batch-in/one.pdf" "$work/batch-out/one.pdf" 2>"$work/batch-err3.txt"; then
  fail "duplicate names accepted"
fi
grep -q "^ovlix: two inputs are named 'one.pdf': " "$work/batch-err3.txt" || fail "duplicate message: $(cat "$work/batch-err3.txt")"
[ ! -e "$work/batch-dup" ] || fail "something written for a refused batch"
# A wrong password stops the batch before any file, with the credential's message.
if "$cli" sign-batch "$pki/leaf-modern.p12" '{"password":"nope"}' -O "$work/batch-pw" "$work/batch-in/one.pdf" \
    2>"$work/batch-err4.txt"; then
  fail "wrong batch password accepted"
fi
grep -q ": pkcs12: MAC verification failed" "$work/batch-err4.txt" || fail "batch password message: $(cat "$work/batch-err4.txt")"
[ ! -e "$work/batch-pw" ] || fail "output folder made with a wrong password"
# Batch outputs get the mode a new file gets under the umask, from every
# worker at once, and a replaced output keeps its own mode.
mkdir "$work/batch-many"
for i in $(seq 1 200); do cp "$sample" "$work/batch-many/in$i.pdf"; done
(umask 027 && "$cli" sign-batch "$pki/key-then-certs.pem" '{}' -O "$work/batch-modes" --jobs 4 --no-sync \
  "$work"/batch-many/*.pdf) || fail "sign-batch of 200 files"
[ "$(ls -A "$work/batch-modes" | wc -l)" = 200 ] || fail "batch left other files: $(ls -A "$work/batch-modes" | grep -v '^in[0-9]*\.pdf$')"
modes="$(stat -c %a "$work"/batch-modes/*.pdf | sort | uniq -c | sed 's/^ *//')"
[ "$modes" = "200 640" ] || fail "batch output modes under umask 027: $modes"
chmod 604 "$work/batch-modes/in7.pdf"
(umask 077 && "$cli" sign-batch "$pki/key-then-certs.pem" '{}' -O "$work/batch-modes" "$work/batch-in/one.pdf" \
  "$work/batch-many/in7.pdf") || fail "sign-batch over an existing output"
[ "$(stat -c %a "$work/batch-modes/in7.pdf")" = 604 ] || fail "replaced output mode: $(stat -c %a "$work/batch-modes/in7.pdf")"
[ "$(stat -c %a "$work/batch-modes/one.pdf")" = 600 ] || fail "new output under umask 077: $(stat -c %a "$work/batch-modes/one.pdf")"
[ "$(valid_signatures "$work/batch-modes/in7.pdf")" = 1 ] || fail "replaced batch output"
# info: the readable report agrees with pdfsig and pdfinfo, --json is JSON,
# an encrypted file needs its password (from a file here).
"$cli" info "$work/signed1.pdf" > "$work/info.txt"
signer="$(pdfsig -nocert "$work/signed1.pdf" | sed -n 's/^ *- Signer Certificate Common Name: //p')"
pages="$(pdfinfo "$work/signed1.pdf" | sed -n 's/^Pages: *//p')"
grep -qx "Pages: $pages" "$work/info.txt" || fail "info pages: $(cat "$work/info.txt")"
grep -qx "  page 1: 612 x 792 pt, rotation 0" "$work/info.txt" || fail "info page size: $(cat "$work/info.txt")"
grep -q "^  field Ovlix_1: signature, signed by $signer, page 1 \[" "$work/info.txt" || fail "info field: $(cat "$work/info.txt")"
grep -q "^  signature Ovlix_1: signer $signer, .*covers the whole file$" "$work/info.txt" \
  || fail "info signature: $(cat "$work/info.txt")"
"$cli" info "$work/signed1.pdf" --json | python3 -c '
import json, sys
report = json.load(sys.stdin)
assert report["page_count"] == 1 and len(report["signatures"]) == 1, report
assert report["signatures"][0]["covers_whole_file"] is True, report' || fail "info --json"
if "$cli" info "$work/locked.pdf" > /dev/null 2>"$work/err3.txt"; then fail "info without the password"; fi
grep -qx 'ovlix: the PDF is password-protected: give its password as "password"' "$work/err3.txt" \
  || fail "info message: $(cat "$work/err3.txt")"
# The owner password defaults to the user password, so it is the owner's.
"$cli" info "$work/locked.pdf" --password @"$work/password.txt" | grep -q "^Encryption: AES-128 .*opened with the owner password" \
  || fail "info with the password"
"$cli" info 2>/dev/null && fail "info without a file"
[ "$(set +e; "$cli" info 2>/dev/null; echo $?)" = 2 ] || fail "info usage exit code"

# info on every file of the shared corpus: a report (exit 0) or one clear
# message (exit 1), never a crash.
corpus="$(dirname "$0")/../../../shared/corpus"
if [ -f "$corpus/MANIFEST.tsv" ]; then
  for file in "$corpus"/*.pdf; do
    set +e
    "$cli" info "$file" > "$work/corpus-info.txt" 2> "$work/corpus-err.txt"
    code=$?
    set -e
    case "$code" in
      0) grep -q "^Pages: [0-9]" "$work/corpus-info.txt" || fail "no report for $file" ;;
      1) [ "$(wc -l < "$work/corpus-err.txt")" = 1 ] && grep -q '^ovlix: .' "$work/corpus-err.txt" \
           || fail "unclear message for $file: $(cat "$work/corpus-err.txt")" ;;
      *) fail "info exit $code on $file: $(cat "$work/corpus-err.txt")" ;;
    esac
  done
elif [ "${OVLIX_REQUIRE_SHARED:-0}" = 1 ]; then
  fail "no corpus at $corpus (OVLIX_REQUIRE_SHARED=1)"
else
  echo "no corpus at $corpus: ovlix info on the corpus skipped"
fi

if "$cli" frobnicate 2>/dev/null; then fail "unknown command accepted"; fi
echo "cli ok"
