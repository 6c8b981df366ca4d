#!/usr/bin/env bash
# Runs a command with the local PKI service up: every argument "@TSA@" is
# replaced by the service's timestamp address. The service stops when the
# command ends.
# Usage: with_pki_service.sh PKI_FOLDER COMMAND [ARGS...]
set -euo pipefail
pki="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
exec {service_in}> >(python3 "$(dirname "$0")/../pki/pki_service.py" --pki "$pki" \
                      --port-file "$work/port" --lifetime 600 >/dev/null 2>&1)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "the PKI service did not start"; exit 1; }
tsa="http://127.0.0.1:$(cat "$work/port")/tsa"
args=()
for argument in "$@"; do args+=("${argument//@TSA@/$tsa}"); done
status=0
"${args[@]}" || status=$?
exec {service_in}>&-
exit "$status"
