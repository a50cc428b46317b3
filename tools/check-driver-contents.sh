#!/bin/bash
# Checks that a driver image carries none of the listed test machinery: no symbol of the
# list's "symbol NAME" lines in its symbol table, and no text of its "text TEXT" lines,
# neither as 8-bit nor as UTF-16 characters ('#' starts a comment).
#   check-driver-contents.sh <driver.sys> <list>
set -euo pipefail
image=$1
list=$2
symbols=$(x86_64-w64-mingw32-objdump -t "$image" | awk '{ print $NF }')
[ -n "$symbols" ] || { echo "no symbol table in $image"; exit 1; }
texts=$( (strings -a -n 4 "$image"; strings -a -n 4 -e l "$image") )
status=0
while read -r kind value; do
  [ -z "$kind" ] || [[ "$kind" == \#* ]] && continue
  case "$kind" in
    symbol)
      if grep -qx -- "$value" <<<"$symbols"; then echo "test machinery: symbol $value"; status=1; fi ;;
    text)
      if grep -qiF -- "$value" <<<"$texts"; then echo "test machinery: text $value"; status=1; fi ;;
    *)
      echo "unknown line in $list: $kind $value"; status=1 ;;
  esac
done <"$list"
exit $status
