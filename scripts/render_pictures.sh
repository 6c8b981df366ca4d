#!/usr/bin/env bash
# Renders signed sample pages with poppler (pdftoppm) and MuPDF (mutool draw)
# and keeps the signature's part of each as
# docs/pictures/<case>.png: names in several scripts, pages turned by
# /Rotate, and the caller's own PNG and JPEG pictures.
#   scripts/render_pictures.sh [BUILD_DIR]    (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cli="$build/ovlix"
pki="$build/test-pki"
out="$root/docs/pictures"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -f "$pki/leaf-modern.p12" ] || bash "$root/tests/pki/make_test_pki.sh" "$pki" >/dev/null
mkdir -p "$out"

# render NAME PDF [whole]: page 1 as both renderers draw it at 100 dpi, poppler
# above MuPDF; the top-left corner that holds the signature, or with "whole"
# the whole page (turned pages put the signature elsewhere).
render() {
  local name="$1" pdf="$2" whole="${3:-}"
  pdftoppm -r 100 -png -f 1 -l 1 -singlefile "$pdf" "$work/poppler"
  mutool draw -r 100 -o "$work/mupdf.png" "$pdf" 1 2>/dev/null
  /usr/bin/python3 - "$work/poppler.png" "$work/mupdf.png" "$out/$name.png" "$whole" <<'PY'
import sys
from PIL import Image
top, bottom = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
def part(im):
    if sys.argv[4] == "whole":
        return im.resize((im.width // 2, im.height // 2))
    return im.crop((0, 0, min(im.width, 520), min(im.height, 260)))
a, b = part(top), part(bottom)
if sys.argv[4] == "whole":
    sheet = Image.new("RGB", (a.width + b.width + 6, max(a.height, b.height)), "white")
    sheet.paste(a, (0, 0))
    sheet.paste(b, (a.width + 6, 0))
else:
    sheet = Image.new("RGB", (max(a.width, b.width), a.height + b.height + 6), "white")
    sheet.paste(a, (0, 0))
    sheet.paste(b, (0, a.height + 6))
sheet.save(sys.argv[3])
PY
}

sign() {  # sign IN.pdf OUT.pdf OPTIONS_JSON [CLI flags...]
  local in="$1" outpdf="$2" options="$3"
  shift 3
  "$cli" sign "$in" "$pki/leaf-modern.p12" "$options" -o "$outpdf" "$@"
}

sample="$root/samples/sample.pdf"
base='"password":"test-pass","page":1,"rect":[50,600,350,700]'
while IFS='|' read -r name text; do
  sign "$sample" "$work/$name.pdf" "{$base,\"cn\":\"$text\"}"
  render "$name" "$work/$name.pdf"
done <<'NAMES'
latin-accents|Zoë Ångström-Müller
greek|Γιώργος Παπαδόπουλος
cyrillic|Иван Петров
chinese|张伟
japanese|山田太郎
arabic|محمد علي
hebrew|דוד כהן
NAMES

# Turned pages: the same signature on page 1 with /Rotate 90, 180, 270.
for degrees in 90 180 270; do
  qpdf "$sample" --rotate="+$degrees:1" "$work/turned.pdf"
  sign "$work/turned.pdf" "$work/rotated-$degrees.pdf" "{$base,\"cn\":\"Rotated $degrees\"}"
  render "rotated-$degrees" "$work/rotated-$degrees.pdf" whole
done

# The caller's pictures: a PNG with alpha and one-pixel lines, and a JPEG.
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image, ImageDraw
im = Image.new("RGBA", (240, 120), (0, 0, 0, 0))
d = ImageDraw.Draw(im)
d.ellipse((4, 4, 116, 116), outline=(20, 60, 160, 255), width=3)
for x in range(130, 236, 6):
    d.line([(x, 10), (x, 110)], fill=(200, 0, 0, 255), width=1)
d.text((30, 50), "LOGO", fill=(20, 60, 160, 255))
im.save(sys.argv[1] + "/user.png")
photo = Image.new("RGB", (240, 120))
for y in range(120):
    for x in range(240):
        photo.putpixel((x, y), (x, y * 2, 255 - x))
photo.save(sys.argv[1] + "/user.jpg", quality=90)
PY
sign "$sample" "$work/user-png.pdf" "{$base,\"cn\":\"Own PNG\"}" --image "$work/user.png"
render user-png "$work/user-png.pdf"
sign "$sample" "$work/user-jpeg.pdf" "{$base,\"cn\":\"Own JPEG\"}" --image "$work/user.jpg"
render user-jpeg "$work/user-jpeg.pdf"
echo "pictures in $out"
