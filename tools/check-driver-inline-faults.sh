#!/bin/bash
# Checks that a driver image reads neither the control register cr8 (the headers' inline
# KeGetCurrentIrql and its kin) nor the kernel's shared data page at 0xFFFFF78000000000
# (their inline KeQuerySystemTime, KeQueryTickCount, KeQueryInterruptTime): in Wine's
# user-mode driver host each such instruction faults and is emulated, thousands of cycles
# a time. Prints every such instruction found.
#   check-driver-inline-faults.sh <driver.sys>
set -euo pipefail
image=$1
code=$(x86_64-w64-mingw32-objdump -d "$image")
[ -n "$code" ] || { echo "no code in $image"; exit 1; }
found=$(grep -E '%cr8|0xfffff780[0-9a-f]{8}\b' <<<"$code" || true)
if [ -n "$found" ]; then
  echo "instructions that fault under Wine:"
  echo "$found"
  exit 1
fi
