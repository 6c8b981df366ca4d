#!/usr/bin/env bash
# The C program that runs every export under valgrind must call each
# function that include/ovlix.h exports: the program's undefined ovlix_*
# symbols (what it really calls, not what its comments name) against the
# header's OVLIX_EXPORT declarations.
# Usage: check_every_export_called.sh HEADER PROGRAM
set -euo pipefail
header="$1" program="$2"

# The name is the last word before the parenthesis (the return type may be
# an ovlix_ type too).
declared=$(grep -o '^OVLIX_EXPORT[^(]*(' "$header" |
  sed -nE 's/.*[^A-Za-z0-9_](ovlix_[A-Za-z0-9_]*)[[:space:]]*\($/\1/p' | sort -u)
called=$(nm -u --format=just-symbols "$program" | sed 's/@.*//' | grep '^ovlix_' | sort -u)
[ -n "$declared" ] || { echo "no OVLIX_EXPORT declaration found in $header"; exit 1; }

missing=$(comm -23 <(echo "$declared") <(echo "$called"))
if [ -n "$missing" ]; then
  for name in $missing; do
    echo "export $name is declared in include/ovlix.h but tests/c_api/every_export.c never calls it"
  done
  exit 1
fi
echo "every export called: $(echo "$declared" | wc -l) exports"
