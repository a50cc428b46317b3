#!/bin/bash
# Checks that a driver image carries a valid Authenticode signature made with the
# build's code-signing certificate, and a valid PE checksum.
#   check-driver-signature.sh <image.sys> <certificate.pem>
set -uo pipefail
image=$1
cert=$2
output=$(osslsigncode verify -CAfile "$cert" -in "$image" 2>&1)
status=$?
fail() { echo "$image: $1"; echo "$output"; exit 1; }
[ $status -eq 0 ] || fail "signature does not verify"
grep -q "Signature verification: ok" <<<"$output" || fail "no verified signature"
grep -qi "invalid PE checksum" <<<"$output" && fail "PE checksum is not valid"
grep -q "Number of verified signatures: 1" <<<"$output" || fail "expected one signature"
echo "$image: signature and checksum valid"
