#!/bin/bash
# Builds and runs the benchmark programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# Some benchmarks open windows: give them a display when there is none.
if [ -z "${DISPLAY:-}" ]; then
  tools/install-deps.sh
  exec xvfb-run -a "$0" "$@"
fi
tools/install-deps.sh
tools/build.sh
# The log list's benchmark runs the real window: give it a display.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a "$0" "$@"
fi
source tools/wine-session.sh
for bench in $(find build/tests -name "*_bench.exe" | sort); do
  echo "== $(basename "$bench")"
  wine "$bench"
done
