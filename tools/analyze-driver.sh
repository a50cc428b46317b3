#!/bin/bash
# Runs clang's static analyzer over a driver's sources, as the driver is compiled; any
# finding fails the check.
#   analyze-driver.sh [-I dir | -D name]... -- source.c...
set -euo pipefail
flags=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  flags+=("$1" "$2")
  shift 2
done
shift
status=0
for source in "$@"; do
  output=$(clang --target=x86_64-w64-windows-gnu -fms-extensions -fno-builtin --analyze \
             -Xanalyzer -analyzer-output=text -Wno-unknown-pragmas "${flags[@]}" -o /dev/null "$source" 2>&1) || status=1
  if grep -q "warning:\|error:" <<<"$output"; then
    echo "$output"
    status=1
  fi
done
exit $status
