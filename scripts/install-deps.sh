#!/usr/bin/env bash
# Installs every Debian package that building and testing Ovlix needs.
# Idempotent and quiet when everything is already there.
#
# Node.js is special: a machine may carry a Node.js from another source
# (whose packages conflict with Debian's npm), so Debian's nodejs and npm are
# installed only when the commands are missing, and libnode-dev (Node-API's
# headers) only when no node_api.h is where the build looks for it.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  libssl-dev openssl libqpdf-dev qpdf nlohmann-json3-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  # Appearance text: shaping and subsetting, system fonts; DejaVu is the
  # default face, Noto covers CJK, Arabic, Hebrew and more (tests draw them).
  libharfbuzz-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  libgtest-dev libbenchmark-dev
  poppler-utils mupdf-tools valgrind curl binutils python3
  # pyHanko's validator (../shared/validators) runs on Debian's Python with these.
  python3-asn1crypto python3-cryptography python3-oscrypto python3-uritools python3-requests
  python3-tzlocal python3-click python3-yaml python3-qrcode python3-pil python3-defusedxml
  python3-aiohttp python3-dateutil python3-fonttools
  # PKCS#11 tokens: p11-kit's header for the build; SoftHSM 2 and OpenSC's
  # pkcs11-tool make the tests' tokens.
  libp11-kit-dev softhsm2 opensc
)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
if [[ ! -f /usr/include/node/node_api.h && ! -f /usr/local/include/node/node_api.h ]]; then
  packages+=(libnode-dev)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Node package's development tools (TypeScript checks its type file),
# pinned by js/package-lock.json. Only that check needs them: without the
# npm registry it says it skipped, and nothing else is held up.
if [ ! -d "$(dirname "$0")/../js/node_modules/typescript" ]; then
  echo "installing the Node package's development tools (npm ci in js/)"
  if ! (cd "$(dirname "$0")/../js" && npm ci --no-audit --no-fund >/dev/null); then
    # CI (OVLIX_REQUIRE_SHARED=1) runs that check: stop here rather than
    # fail it later.
    if [ "${OVLIX_REQUIRE_SHARED:-}" = 1 ]; then
      echo "error: npm ci failed in js/ (is the npm registry reachable?); CI needs TypeScript" >&2
      exit 1
    fi
    echo "warning: npm ci failed (is the npm registry reachable?); the TypeScript check of" \
         "js/index.d.ts will be skipped"
  fi
fi
