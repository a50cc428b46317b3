#!/bin/bash
# Runs the built tests under Wine (called inside a virtual display).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wine-session.sh
# A test without a time limit of its own still fails rather than waiting forever.
ctest --test-dir build --output-on-failure --timeout 600 "$@"
