#!/usr/bin/env bash
# Renders the visible signature's variants to docs/pictures/ (for the README):
# the sample signed with each options document below, the widget's area of
# page 1 cut out by pdftoppm. Needs a built tree (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out=docs/pictures
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
bash tests/pki/make_test_pki.sh "$work/pki" >/dev/null

# name | options (the password is added)
variants=(
  'default|{"cn":"Alice Example","reason":"Approved"}'
  'background-border|{"bg_color":"#eef3fb","border":true,"border_color":"#1f4e99","border_width":2,"text_color":"#1f2d4d"}'
  'name-mode|{"image":"cn","cn":"Alice Example","org":"Example Ltd","reason":"Approved"}'
  'check-mark|{"always_check":true,"cn":"Alice Example","location":"Berlin","date":"2026-12-15"}'
)
# The default rectangle, [300, 55, 575, 175] on a 612 x 792 page, at 144 dpi.
dpi=144
crop=(-x 600 -y 1234 -W 550 -H 240)
for variant in "${variants[@]}"; do
  name="${variant%%|*}"
  options="$(python3 -c 'import json,sys; o=json.loads(sys.argv[1]); o["password"]="test-pass"; print(json.dumps(o))' "${variant#*|}")"
  "$build/ovlix" sign samples/sample.pdf "$work/pki/leaf-modern.p12" "$options" -o "$work/$name.pdf"
  pdftoppm -r "$dpi" -f 1 -l 1 "${crop[@]}" -png -singlefile "$work/$name.pdf" "$out/appearance-$name"
  echo "$out/appearance-$name.png"
done
