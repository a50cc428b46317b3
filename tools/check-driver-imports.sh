#!/bin/bash
# Checks that a driver image imports only from ntoskrnl.exe and HAL.dll (and the
# further modules named after the list), and only the routines of the allowed list
# (one name a line; '#' starts a comment), and that its .pdata describes every routine
# that sets up a frame (on x64 an exception cannot be dispatched through a frame
# without unwind data).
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

# Routines (text symbols, in address order) that no .pdata entry covers. Import thunks
# (a jump through __imp_X) and leaf routines that neither push, move the stack pointer
# nor call need none.
nm=x86_64-w64-mingw32-nm
ranges=$($objdump -p "$image" | awk '/^The Function Table/ { f = 1; next } /^Dump of/ { f = 0 }
  f && $1 ~ /^[0-9a-f]+:$/ { print $2, $3 }')
[ -n "$ranges" ] || { echo "no unwind data in $image"; exit 1; }
symbols=$($nm -n "$image" | awk '$2 ~ /^[tT]$/ && $3 !~ /^\./ { print $1, $3 }')
imported=$($nm "$image" | awk '$3 ~ /^__imp_/ { sub(/^__imp_/, "", $3); print $3 }')
uncovered=$(awk 'NR == FNR { begin[NR] = $1; end[NR] = $2; n = NR; next }
  { for (i = 1; i <= n; ++i) if (tolower($1) >= tolower(begin[i]) && tolower($1) < tolower(end[i])) next; print }' \
  <(echo "$ranges") <(echo "$symbols"))
covered=0
while read -r address name; do
  [ -n "$name" ] || continue
  grep -qx "$name" <<< "$imported" && continue
  case "$name" in __CTOR_LIST__|__DTOR_LIST__|___CTOR_LIST__|___DTOR_LIST__) continue ;; esac
  next=$(awk -v a="$address" '($1 "") > (a "") { print $1; exit }' <<< "$symbols")
  body=$($objdump -d "$image" --start-address=0x$address ${next:+--stop-address=0x$next} | awk -F'\t' 'NF >= 3 { print $3 }')
  if grep -Eq '^(push|call)|,%rsp$' <<< "$body"; then
    echo "no unwind data: $name"
    status=1
  fi
done <<< "$uncovered"
[ $status -eq 0 ] && echo "$(wc -l <<< "$ranges") routines with unwind data, none missing"
exit $status
