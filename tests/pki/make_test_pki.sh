#!/usr/bin/env bash
# Makes the test credentials in the folder given as the first argument:
# a root CA, an intermediate CA and a signer certificate, the signer key in
# several encodings, PKCS#12 files, PEM arrangements, a few odd
# certificates, and revocation material (CRLs, an OCSP responder, signers
# that name revocation services under the URL base given as the optional
# second argument). Keys already in the folder are kept (key generation is
# the slow part); everything else is made again, so certificates are always
# valid from yesterday for ten years.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 <output-dir> [url-base]" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
cd "$out"

work=$(mktemp -d "${TMPDIR:-/tmp}/ovlix-pki-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs an openssl command quietly; shows its output only when it fails.
ossl() {
  if ! openssl "$@" >"$work/log" 2>&1; then
    echo "openssl $*" >&2
    cat "$work/log" >&2
    exit 1
  fi
}

# Keeps an existing key; otherwise generates one (an RSA key of the given
# size, or a P-256 key for "ec").
make_key() {
  local file=$1 size=$2
  if [[ ! -s $file ]] || ! grep -q -- '-----BEGIN PRIVATE KEY-----' "$file"; then
    if [[ $size == ec ]]; then
      ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/new.key"
    else
      ossl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$size" -out "$work/new.key"
    fi
    mv "$work/new.key" "$file"
  fi
}

cat >"$work/openssl.cnf" <<EOF
[ req ]
distinguished_name = req_dn
prompt = no
utf8 = yes
string_mask = utf8only
[ req_dn ]
CN = unused

[ ca ]
default_ca = test_ca
[ test_ca ]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = sha256
policy = policy_any
unique_subject = no
email_in_dn = no
copy_extensions = none
[ policy_any ]
commonName = optional

[ ext_ca ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ ext_leaf ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[ ext_self ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
EOF
: >"$work/index.txt"
export OPENSSL_CONF=$work/openssl.cnf

not_before=$(date -u -d '1 day ago' +%Y%m%d%H%M%SZ)
not_after=$(date -u -d '3650 days' +%Y%m%d%H%M%SZ)

# issue <name> <subject> <extensions> [issuer-name]: makes <name>.pem from
# <name>.key, self-signed when no issuer is given.
issue() {
  local name=$1 subject=$2 extensions=$3 issuer=${4:-}
  ossl req -new -utf8 -key "$name.key" -subj "$subject" -out "$work/$name.csr"
  local signer=(-selfsign -keyfile "$name.key")
  if [[ -n $issuer ]]; then signer=(-cert "$issuer.pem" -keyfile "$issuer.key"); fi
  ossl ca -batch -notext -preserveDN -rand_serial -utf8 "${signer[@]}" \
    -in "$work/$name.csr" -extensions "$extensions" \
    -startdate "$not_before" -enddate "$not_after" -out "$name.pem"
}

make_key root.key 2048
make_key inter.key 2048
make_key leaf.key 2048
make_key bmp-cn.key 2048
make_key two-cn.key 2048
make_key weak512.key 512
make_key ec.key ec

issue root "/CN=Ovlix Test Root/O=Ovlix Tests" ext_ca
issue inter "/CN=Ovlix Test Intermediate/O=Ovlix Tests" ext_ca root
issue leaf "/CN=Ovlix Test Signer/O=Ovlix Tests" ext_leaf inter
issue weak512 "/CN=Ovlix Weak 512/O=Ovlix Tests" ext_self
issue two-cn "/CN=First/CN=Second" ext_self
issue ec "/CN=Ovlix EC Signer/O=Ovlix Tests" ext_self

# A common name held as a BMPString: the request is made with a mask that
# allows only BMPString for text that is not plain ASCII.
sed -e 's/^string_mask = .*/string_mask = MASK:0x800/' "$work/openssl.cnf" >"$work/bmp.cnf"
OPENSSL_CONF=$work/bmp.cnf issue bmp-cn "/CN=Zoë Ünicode Signer" ext_self

for name in root inter leaf; do
  ossl x509 -in "$name.pem" -outform DER -out "$name.der"
done
cat inter.pem root.pem >chain.pem

ossl pkey -in leaf.key -traditional -out leaf.rsa.key
ossl pkcs8 -topk8 -in leaf.key -v2 aes-256-cbc -passout pass:test-pass -out leaf.enc.key

# PKCS#12 files.
ossl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile chain.pem \
  -passout pass:test-pass -out leaf-modern.p12
ossl pkcs12 -export -legacy -inkey leaf.key -in leaf.pem -certfile chain.pem \
  -passout pass:test-pass -out leaf-legacy.p12
ossl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile chain.pem \
  -passout pass: -out leaf-nopass.p12
ossl pkcs12 -export -nokeys -in leaf.pem -certfile chain.pem \
  -passout pass:test-pass -out nokey.p12
# The leaf key with only the CA certificates: -nocerts drops the -in
# certificates but still adds those of -certfile.
ossl pkcs12 -export -nocerts -inkey leaf.key -certfile chain.pem \
  -passout pass:test-pass -out wrongleaf.p12
ossl pkcs12 -export -inkey weak512.key -in weak512.pem \
  -passout pass:test-pass -out weak512.p12
ossl pkcs12 -export -inkey ec.key -in ec.pem -passout pass:test-pass -out ec.p12

# PEM arrangements of the signer credentials.
cat leaf.key leaf.pem inter.pem root.pem >key-then-certs.pem
cat root.pem inter.pem leaf.pem leaf.key >certs-then-key.pem
cat leaf.rsa.key leaf.pem inter.pem >rsa-key.pem
cat leaf.enc.key leaf.pem inter.pem root.pem >enc-key.pem
cp leaf.key key-only.pem
sed -e 's/$/\r/' key-then-certs.pem >crlf.pem
cat leaf.key leaf.pem inter.pem leaf.pem >leaf-twice.pem
cat ec.key ec.pem >ec-key.pem

# Timestamp authority: a key and a certificate issued by the intermediate
# with the critical timeStamping extended key usage, and the configuration
# of `openssl ts -reply`. Its serial file is named relative to the working
# folder of whoever runs the command, so each local service keeps its own.
cat >>"$work/openssl.cnf" <<EOF2
[ ext_tsa ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EOF2
make_key tsa.key 2048
issue tsa "/CN=Ovlix Test TSA/O=Ovlix Tests" ext_tsa inter
cat tsa.pem inter.pem >tsa-chain.pem
cat >tsa.cnf <<EOF2
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = tsaserial
crypto_device = builtin
signer_cert = $PWD/tsa.pem
certs = $PWD/inter.pem
signer_key = $PWD/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.5
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF2

# CRLs of the intermediate, revoking nothing: one current (next update in
# seven days) and one whose next update has passed. Both as PEM and DER.
yesterday=$(date -u -d '1 day ago' +%Y%m%d%H%M%SZ)
two_days_ago=$(date -u -d '2 days ago' +%Y%m%d%H%M%SZ)
ossl ca -gencrl -cert inter.pem -keyfile inter.key -crldays 7 -out crl-fresh.pem
ossl ca -gencrl -cert inter.pem -keyfile inter.key \
  -crl_lastupdate "$two_days_ago" -crl_nextupdate "$yesterday" -out crl-stale.pem
for name in crl-fresh crl-stale; do
  ossl crl -in "$name.pem" -outform DER -out "$name.der"
done

# Revocation and chain material. Certificates that name revocation services
# point at a local service under the URL base given as the optional second
# argument; the default is port 0, on which nothing can listen.
url_base=${2:-http://127.0.0.1:0}
echo "$url_base" >url-base.txt
cat >>"$work/openssl.cnf" <<EOF2
[ ext_leaf_urls ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints = dp_first, dp_second
authorityInfoAccess = OCSP;URI:ldap://127.0.0.1/ocsp, OCSP;URI:$url_base/ocsp, caIssuers;URI:ftp://127.0.0.1/inter.der, caIssuers;URI:$url_base/static/inter.der
[ dp_first ]
fullname = URI:ldap://127.0.0.1/cn=Ovlix, URI:$url_base/static/crl-fresh.der
[ dp_second ]
fullname = URI:$url_base/static/crl-fresh.pem
[ ext_leaf_revoked ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
crlDistributionPoints = URI:$url_base/static/crl-revoked.der
authorityInfoAccess = OCSP;URI:$url_base/ocsp, caIssuers;URI:$url_base/static/inter.der
[ ext_ocsp ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, OCSPSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EOF2

# issue_as <name> <key> <subject> <extensions> <issuer or ""> [start end]:
# like issue, with a given key and validity period.
issue_as() {
  local name=$1 key=$2 subject=$3 extensions=$4 issuer=$5
  local start=${6:-$not_before} end=${7:-$not_after}
  ossl req -new -utf8 -key "$key" -subj "$subject" -out "$work/$name.csr"
  local signer=(-selfsign -keyfile "$key")
  if [[ -n $issuer ]]; then signer=(-cert "$issuer.pem" -keyfile "$issuer.key"); fi
  ossl ca -batch -notext -preserveDN -rand_serial -utf8 "${signer[@]}" \
    -in "$work/$name.csr" -extensions "$extensions" -startdate "$start" -enddate "$end" \
    -out "$name.pem"
  ossl x509 -in "$name.pem" -outform DER -out "$name.der"
}

# A signer with CRL distribution points and OCSP and caIssuers locations
# (each list led by entries that are not plain HTTP), a signer that the
# intermediate revokes, an OCSP responder of the intermediate, and signers
# outside their validity period. The signers share the key of leaf.pem.
make_key ocsp.key 2048
issue_as leaf-urls leaf.key "/CN=Ovlix Test Signer With URLs/O=Ovlix Tests" ext_leaf_urls inter
issue_as leaf-revoked leaf.key "/CN=Ovlix Revoked Signer/O=Ovlix Tests" ext_leaf_revoked inter
issue_as ocsp ocsp.key "/CN=Ovlix Test OCSP Responder/O=Ovlix Tests" ext_ocsp inter
issue_as leaf-expired leaf.key "/CN=Ovlix Expired Signer/O=Ovlix Tests" ext_leaf inter \
  20200101000000Z 20210101000000Z
issue_as leaf-future leaf.key "/CN=Ovlix Future Signer/O=Ovlix Tests" ext_leaf inter \
  20900101000000Z 20910101000000Z

# CRLs of the intermediate that list leaf-revoked.pem: a current one and one
# whose next update has passed. The database then serves as the index of
# `openssl ocsp` (leaf-revoked revoked, the other certificates valid).
ossl ca -revoke leaf-revoked.pem -cert inter.pem -keyfile inter.key -crl_reason keyCompromise
ossl ca -gencrl -cert inter.pem -keyfile inter.key -crldays 7 -out crl-revoked.pem
ossl ca -gencrl -cert inter.pem -keyfile inter.key \
  -crl_lastupdate "$two_days_ago" -crl_nextupdate "$yesterday" -out crl-revoked-stale.pem
for name in crl-revoked crl-revoked-stale; do
  ossl crl -in "$name.pem" -outform DER -out "$name.der"
done
cp "$work/index.txt" ocsp-index.txt

# A line of seventeen CA certificates, long-00 (self-signed) to long-16, each
# issued by the one before; they share the key of inter.pem.
ossl req -x509 -new -utf8 -key inter.key -subj "/CN=Ovlix Long 00/O=Ovlix Tests" -days 3650 \
  -extensions ext_ca -outform DER -out long-00.der
for level in $(seq 1 16); do
  name=$(printf long-%02d "$level")
  ossl req -x509 -new -utf8 -key inter.key -subj "/CN=Ovlix Long ${name#long-}/O=Ovlix Tests" \
    -CA "$(printf long-%02d.der $((level - 1)))" -CAkey inter.key -days 3650 \
    -extensions ext_ca -outform DER -out "$name.der"
done

# Signers with other key types, issued by the intermediate: ECDSA on the
# three NIST curves and an RSA-PSS key (its certificate names RSASSA-PSS).
# Each comes as PKCS#12, as plain PEM, and as PEM with the key encrypted
# (PKCS#8; the EC keys also in the traditional form with Proc-Type).
make_typed_key() {
  local file=$1 algorithm=$2 option=$3
  if [[ ! -s $file ]] || ! grep -q -- '-----BEGIN PRIVATE KEY-----' "$file"; then
    ossl genpkey -algorithm "$algorithm" -pkeyopt "$option" -out "$work/new.key"
    mv "$work/new.key" "$file"
  fi
}
make_typed_key leaf-p256.key EC ec_paramgen_curve:P-256
make_typed_key leaf-p384.key EC ec_paramgen_curve:P-384
make_typed_key leaf-p521.key EC ec_paramgen_curve:P-521
make_typed_key leaf-pss.key RSA-PSS rsa_keygen_bits:2048
for name in leaf-p256 leaf-p384 leaf-p521 leaf-pss; do
  issue "$name" "/CN=Ovlix Test Signer ${name#leaf-}/O=Ovlix Tests" ext_leaf inter
  ossl pkcs12 -export -inkey "$name.key" -in "$name.pem" -certfile chain.pem \
    -passout pass:test-pass -out "$name.p12"
  cat "$name.key" "$name.pem" inter.pem root.pem >"$name-key.pem"
  ossl pkcs8 -topk8 -in "$name.key" -v2 aes-256-cbc -passout pass:test-pass -out "$name.enc.key"
  cat "$name.enc.key" "$name.pem" inter.pem root.pem >"$name-enc.pem"
done
for name in leaf-p256 leaf-p384 leaf-p521 leaf; do
  ossl pkey -in "$name.key" -traditional -aes256 -passout pass:test-pass -out "$name.trad-enc.key"
  cat "$name.trad-enc.key" "$name.pem" inter.pem root.pem >"$name-trad-enc.pem"
done
# An EC key on a curve that is not supported for signing (secp256k1).
make_typed_key ec-k1.key EC ec_paramgen_curve:secp256k1
issue ec-k1 "/CN=Ovlix secp256k1 Signer/O=Ovlix Tests" ext_self
ossl pkcs12 -export -inkey ec-k1.key -in ec-k1.pem -passout pass:test-pass -out ec-k1.p12
cat ec-k1.key ec-k1.pem >ec-k1-key.pem

# Forgeries: a key that pretends to be the intermediate. forged-root.pem
# copies the root's Name, forged-inter.pem the intermediate's (issued under
# the root's Name, signed by the forged key); leaf-forged.pem is a signer
# issued by it. A CRL and OCSP answers signed with the forged key are made
# from it (the CRL lists leaf-revoked.pem like the real one).
make_key forged.key 2048
cp forged.key forged-root.key
cp forged.key forged-inter.key
issue forged-root "/CN=Ovlix Test Root/O=Ovlix Tests" ext_ca
issue forged-inter "/CN=Ovlix Test Intermediate/O=Ovlix Tests" ext_ca forged-root
issue_as leaf-forged leaf.key "/CN=Ovlix Forged Signer/O=Ovlix Tests" ext_leaf forged-inter
ossl x509 -in forged-inter.pem -outform DER -out forged-inter.der
ossl ca -gencrl -cert forged-inter.pem -keyfile forged-inter.key -crldays 7 -out crl-forged.pem
ossl crl -in crl-forged.pem -outform DER -out crl-forged.der
