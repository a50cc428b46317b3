#!/bin/bash
# Checks that a driver image imports only from ntoskrnl.exe and HAL.dll (and the
# further modules named after the list), and only the routines of the allowed list
# (one name a line; '#' starts a comment).
#   check-driver-imports.sh <driver.sys> <allowed list> [module ...]
set -euo pipefail
image=$1
allowed=$2
shift 2
modules=" ntoskrnl.exe hal.dll ${*,,} "
objdump=x86_64-w64-mingw32-objdump

imports=$($objdump -p "$image" | awk '
  /DLL Name:/ { dll = $3; next }
  /^[[:space:]]*$/ { dll = ""; next }
  dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3 }')
[ -n "$imports" ] || { echo "no imports found in $image"; exit 1; }

status=0
while read -r dll name; do
  if [[ "$modules" != *" ${dll,,} "* ]]; then
    echo "not allowed: $name from $dll"
    status=1
    continue
  fi
  if ! grep -v '^#' "$allowed" | grep -qx "$name"; then
    echo "not allowed: $name from $dll"
    status=1
  fi
done <<< "$imports"
[ $status -eq 0 ] && echo "$(wc -l <<< "$imports") imports, all allowed"
exit $status
