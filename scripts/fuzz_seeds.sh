#!/usr/bin/env bash
# Makes the starting inputs of each fuzz target in <tree>/fuzz-seeds/<target>/
# from the test credentials, the bundled sample, the shared real-world PDFs
# (when ../shared/corpus exists) and answers made with openssl. Nothing is
# copied into the repository. Usage: scripts/fuzz_seeds.sh [tree]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tree=$(realpath "${1:-build-asan}")
seeds="$tree/fuzz-seeds"
cli="$tree/ovlix"
corpus="$root/../shared/corpus"

rm -rf "$seeds"
mkdir -p "$seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in pdf_prepare pdf_prepare_visible embed credentials options appearance_options \
              timestamp_response ocsp_certificates crl cms_certificates font_data image_data; do
  mkdir -p "$seeds/$target"
done

pki="$tree/test-pki"
if [[ ! -f $pki/leaf-modern.p12 ]]; then
  bash tests/pki/make_test_pki.sh "$work/pki" >/dev/null
  pki="$work/pki"
fi
quiet() { "$@" >/dev/null 2>&1; }

# PDFs: the sample, the small real-world files, and our own outputs (a
# signed file and a prepared one).
pdfs=("$root/samples/sample.pdf")
if [[ -d $corpus ]]; then
  while IFS= read -r -d '' file; do pdfs+=("$file"); done \
    < <(find "$corpus" -name '*.pdf' -size -96k -print0 | sort -z)
fi
"$cli" sign "$root/samples/sample.pdf" "$pki/leaf-modern.p12" '{"password":"test-pass"}' \
  -o "$work/signed.pdf"
"$cli" prepare "$root/samples/sample.pdf" '{"contents_size":64}' -o "$work/prepared.pdf" \
  --tbs "$work/tbs.bin"
"$cli" fields "$root/samples/sample.pdf" '{"field_name":"Later"}' -o "$work/fields.pdf"
pdfs+=("$work/signed.pdf" "$work/prepared.pdf" "$work/fields.pdf")
for pdf in "${pdfs[@]}"; do
  name=$(basename "$pdf")
  cp "$pdf" "$seeds/pdf_prepare/$name"
  cp "$pdf" "$seeds/pdf_prepare_visible/$name"
done

# credentials: every PKCS#12 and PEM file of the test credentials.
cp "$pki"/*.p12 "$pki"/*.pem "$seeds/credentials/"

# options and appearance: documents that use the keys.
write_json() { printf '%s' "$2" >"$seeds/$1"; }
for target in options appearance_options; do
  write_json "$target/empty" ''
  write_json "$target/sign" '{"password":"p","hash_algo":"sha512","pades":true,"certify":2,"field_name":"F","mode":"multi","reason":"R","location":"L","signer_name":"S","signing_time":"D:20260101000000Z","lock_fields":["*","A"],"contents_size":9000,"placements":[[1,[1,2,3,4]],[2,[5,6,7,8]]],"timestamp":true,"tsa_url":"http://x/","tsa_auth":{"username":"u","password":"p"},"ltv":true,"lta":false,"verify":true,"trusted_roots":["00ff"],"open_password":"o","encrypt_password":"e","owner_password":"w"}'
  write_json "$target/look" '{"image":"cn","cn":"Name","org":"Org","text":"Free\ntext","date":"today","bg_color":"#ff00ff","border":true,"border_color":[1,0,0],"border_width":2.5,"width":300,"height":80,"show_mark":false,"always_check":true,"mark_gradient":["#fff","#000",[0.1,0.2,0.3]],"mark_color":"red","text_color":"#123","image_rect":[1,2,3,4],"font_size":9}'
  write_json "$target/page-rect" '{"page":2,"rect":[-5,0,1e9,3.5],"image":"none"}'
  write_json "$target/unicode" '{"cn":"Jos\u00e9 \ud83d\ude00","reason":"\u4e2d\u6587","image":"logo"}'
done

# timestamp_response: the digest sent, then the authority's answer.
cd "$work"
echo 01 >tsaserial
printf 'seed data' >data.bin
quiet openssl ts -query -data data.bin -sha256 -cert -no_nonce -out query.tsq
quiet openssl ts -reply -config "$pki/tsa.cnf" -queryfile query.tsq -out reply.tsr
quiet openssl ts -reply -config "$pki/tsa.cnf" -queryfile query.tsq -token_out -out token.der
digest=$(openssl dgst -sha256 -binary data.bin | od -An -tx1 | tr -d ' \n')
printf "$(echo "$digest" | sed 's/../\\x&/g')" >digest.bin
cat digest.bin reply.tsr >"$seeds/timestamp_response/granted"
{ head -c 32 /dev/zero; cat reply.tsr; } >"$seeds/timestamp_response/other-digest"
cat digest.bin >"$seeds/timestamp_response/empty-body"

# ocsp_certificates: a response carrying the responder's certificates.
quiet openssl ocsp -issuer "$pki/inter.pem" -cert "$pki/leaf-urls.pem" -no_nonce -reqout req.der
quiet openssl ocsp -index "$pki/ocsp-index.txt" -rsigner "$pki/ocsp.pem" -rkey "$pki/ocsp.key" \
  -CA "$pki/inter.pem" -rother "$pki/inter.pem" -reqin req.der -respout "$seeds/ocsp_certificates/good"
quiet openssl ocsp -issuer "$pki/inter.pem" -cert "$pki/leaf-revoked.pem" -no_nonce -reqout req2.der
quiet openssl ocsp -index "$pki/ocsp-index.txt" -rsigner "$pki/ocsp.pem" -rkey "$pki/ocsp.key" \
  -CA "$pki/inter.pem" -reqin req2.der -respout "$seeds/ocsp_certificates/revoked"

# crl: serial length byte, serial number octets, then the CRL.
serial_hex=$(openssl x509 -in "$pki/leaf-revoked.pem" -noout -serial | cut -d= -f2)
[[ $(( ${#serial_hex} % 2 )) -eq 1 ]] && serial_hex="0$serial_hex"
serial_bytes=$(echo "$serial_hex" | sed 's/../\\x&/g')
for crl in crl-revoked crl-fresh crl-stale; do
  { printf "\\x$(printf %02x $(( ${#serial_hex} / 2 )))"; printf "$serial_bytes"; cat "$pki/$crl.der"; } \
    >"$seeds/crl/$crl"
done

# cms_certificates: our own CMS, one made by openssl, and a timestamp token.
cd "$root"
"$cli" cms "$work/tbs.bin" "$pki/leaf-modern.p12" '{"password":"test-pass"}' \
  -o "$seeds/cms_certificates/ovlix-cms"
quiet openssl cms -sign -binary -in "$work/data.bin" -signer "$pki/leaf.pem" -inkey "$pki/leaf.key" \
  -certfile "$pki/chain.pem" -outform DER -out "$seeds/cms_certificates/openssl-cms"
cp "$work/token.der" "$seeds/cms_certificates/timestamp-token"

# embed: a two-byte CMS length, a real SignedData (ours for the prepared
# file, with and without room for it, and a timestamp token), then the file.
embed_seed() {
  local cms=$1 pdf=$2 size
  size=$(stat -c %s "$cms")
  printf "\\x$(printf %02x $((size >> 8)))\\x$(printf %02x $((size & 255)))"
  cat "$cms" "$pdf"
}
"$cli" prepare "$root/samples/sample.pdf" '{"contents_size":8192}' -o "$work/roomy.pdf" --tbs "$work/roomy.bin"
"$cli" cms "$work/roomy.bin" "$pki/leaf-modern.p12" '{"password":"test-pass"}' -o "$work/roomy.cms"
"$cli" cms "$work/roomy.bin" "$pki/leaf-modern.p12" '{"password":"test-pass","pades":true}' -o "$work/roomy-pades.cms"
embed_seed "$work/roomy.cms" "$work/roomy.pdf" >"$seeds/embed/fits"
embed_seed "$work/roomy-pades.cms" "$work/roomy.pdf" >"$seeds/embed/fits-pades"
embed_seed "$work/token.der" "$work/roomy.pdf" >"$seeds/embed/timestamp-token"
embed_seed "$work/roomy.cms" "$work/prepared.pdf" >"$seeds/embed/too-big"
{ printf '\x00\x00'; printf '/ByteRange [0 1 2 3] /Contents <0000000000>'; } >"$seeds/embed/minimal"

# font_data: small subsets of DejaVu (TrueType outlines) and Noto CJK (CFF
# outlines) holding the appearance text's characters, and a collection of
# two faces; the whole fonts when fontTools is not there. image_data: small
# PNG files of every colour type and bit depth, interlaced too, and JPEG
# files (baseline, progressive, grey, CMYK), made by Pillow.
/usr/bin/python3 - "$seeds" <<'PYTHON'
import glob, io, os, shutil, sys
seeds = sys.argv[1]
fonts = {"dejavu-sans": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
         "dejavu-sans-bold": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}
cjk = sorted(glob.glob("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.tt*"))
try:
    from fontTools import subset, ttLib
    text = "Fuzz Signer Jos\u00e9 Zo\u00eb office \u03a9\u03bc\u03ad\u03b3\u03b1 \u05e9\u05dc\u05d5\u05dd 0123456789:.,"
    made = []
    for name, path in list(fonts.items()) + [("noto-cjk-cff", p) for p in cjk[:1]]:
        if not os.path.exists(path):
            continue
        font = ttLib.TTFont(path, fontNumber=0)
        options = subset.Options()
        options.hinting = False
        options.layout_features = ["*"]
        subsetter = subset.Subsetter(options)
        subsetter.populate(text=text + "\u4e2d\u6587")
        subsetter.subset(font)
        font.save(os.path.join(seeds, "font_data", name))
        made.append(font)
    if len(made) >= 2:
        collection = ttLib.TTCollection()
        collection.fonts = made[:2]
        collection.save(os.path.join(seeds, "font_data", "collection"))
except ImportError:
    for name, path in fonts.items():
        if os.path.exists(path):
            shutil.copy(path, os.path.join(seeds, "font_data", name))
try:
    from PIL import Image, ImageDraw
except ImportError:
    sys.exit(0)
picture = Image.new("RGBA", (24, 16), (0, 0, 0, 0))
draw = ImageDraw.Draw(picture)
draw.ellipse([2, 2, 21, 13], fill=(200, 30, 30, 255), outline=(0, 0, 120, 128))
draw.line([(0, 15), (23, 0)], fill=(0, 160, 0, 200))
out = os.path.join(seeds, "image_data")
for mode in ["RGBA", "RGB", "LA", "L", "P", "1", "I;16"]:
    converted = picture.convert(mode) if mode != "I;16" else picture.convert("I").convert("I;16")
    converted.save(os.path.join(out, "png-" + mode.replace(";", "")), "PNG")
picture.save(os.path.join(out, "png-interlaced"), "PNG", interlace=1)
picture.convert("P").save(os.path.join(out, "png-palette-transparent"), "PNG", transparency=0)
rgb = picture.convert("RGB")
rgb.save(os.path.join(out, "jpeg-baseline"), "JPEG", quality=80)
rgb.save(os.path.join(out, "jpeg-progressive"), "JPEG", quality=60, progressive=True)
rgb.convert("L").save(os.path.join(out, "jpeg-grey"), "JPEG")
rgb.convert("CMYK").save(os.path.join(out, "jpeg-cmyk"), "JPEG")
PYTHON
cp "$root/src/appearance/pictures/logo.png" "$seeds/image_data/logo.png"

for target in "$seeds"/*/; do
  echo "$(basename "$target"): $(find "$target" -type f | wc -l) seeds"
done
