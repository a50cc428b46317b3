#!/bin/bash
# Runs the built tests under Wine (called inside a virtual display).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wine-session.sh
ctest --test-dir build --output-on-failure "$@"
