#!/bin/bash
# Builds the program and runs it here, under Wine, with its own legacy driver above
# the project's test file system, which a demo workload keeps busy.
#
# With a display (DISPLAY set) the program runs until you close it. Without one, a
# virtual display is started and the program runs unattended: "/runtime:" closes it
# after VANTREL_RUN_SECONDS (default 20) of the workload and a few seconds more, as its
# close button would (it then removes its driver), and "/saveas:" saves its log as
# build/vantrel-log.txt at that close; a screenshot is saved as
# build/vantrel-screenshot.png before.
#
# "tools/run.sh summaries" opens the four summary windows of the Tools menu at start,
# one in each quarter of the desktop, and saves a picture of each beside the
# screenshot (build/summary-*.png).
set -euo pipefail
cd "$(dirname "$0")/.."

width=1280
height=800
if [ -z "${VANTREL_RUN_INSIDE:-}" ]; then
  tools/install-deps.sh
  if ! command -v import >/dev/null; then
    echo "Installing: imagemagick (screenshots)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends imagemagick >/dev/null
  fi
  tools/build.sh
  if [ -z "${DISPLAY:-}" ]; then
    exec env VANTREL_RUN_INSIDE=headless xvfb-run -a -s "-screen 0 ${width}x${height}x24" "$0" "$@"
  fi
  export VANTREL_RUN_INSIDE=display
fi

seconds=${VANTREL_RUN_SECONDS:-20}
mode=${1:-}
bin=build/tests/bin
demo=build/demo
source tools/wine-session.sh

wine "$bin/demo_control.exe" install "$width" "$height" ${mode:+"$mode"} </dev/null
# The workload's copies: each name is a process of its own in the Process column.
mkdir -p "$demo"
workloads=(ReportWriter PhotoIndexer BackupAgent)
for name in "${workloads[@]}"; do
  cp "$bin/demo_workload.exe" "$demo/$name.exe"
done

# Unattended without a display: the program captures for the workload's time plus the
# start-up before it and the screenshot after it, then saves its log and closes itself.
unattended=()
log=build/vantrel-log.txt
if [ "$VANTREL_RUN_INSIDE" = headless ]; then
  rm -f "$log" "$log.error.txt"
  unattended=("/runtime:$((seconds + 6))" "/saveas:$(winepath -w "$log")")
fi
# explorer's desktop window gives the program its frame, caption and icon.
wine explorer "/desktop=Vantrel,${width}x${height}" "$bin/Vantrel.exe" '/attach:\Device\VantTestFs' \
  "${unattended[@]}" </dev/null >/dev/null 2>&1 &
program=$!

workload_seconds=$seconds
[ "$VANTREL_RUN_INSIDE" = display ] && workload_seconds=86400
# The backup agent's burst: it walks the photo archive for a few seconds, from a third
# of the run on.
burst_at=$((seconds / 3))
burst_seconds=4
sleep 3
pids=()
for name in "${workloads[@]}"; do
  wine "$demo/$name.exe" "$workload_seconds" "$burst_at" "$burst_seconds" </dev/null >"$demo/$name.out" 2>&1 &
  pids+=($!)
done

if [ "$VANTREL_RUN_INSIDE" = display ]; then
  wait "$program" || true
  kill "${pids[@]}" 2>/dev/null || true
else
  sleep "$seconds"
  import -window root build/vantrel-screenshot.png
  if [ "$mode" = summaries ]; then
    # Each window stands in its quarter of the desktop.
    half_w=$((width / 2))
    half_h=$((height / 2))
    quarter=0
    for name in files processes values activity; do
      x=$((quarter % 2 * half_w))
      y=$((quarter / 2 * half_h))
      convert build/vantrel-screenshot.png -crop "${half_w}x${half_h}+${x}+${y}" +repage "build/summary-$name.png"
      quarter=$((quarter + 1))
    done
  fi
  # The program ends by itself, its log saved.
  wait "$program" || true
  wait "${pids[@]}" 2>/dev/null || true
  rows=0
  [ -f "$log" ] && rows=$(($(wc -l <"$log") - 1))
  [ -f "$log.error.txt" ] && { echo "The program reported:"; cat "$log.error.txt"; }
fi
wine "$bin/demo_control.exe" remove </dev/null
if [ "$VANTREL_RUN_INSIDE" = headless ]; then
  echo "Screenshot: $PWD/build/vantrel-screenshot.png"
  echo "Rows saved: $rows"
  echo "Rows a second: $((rows / seconds)) over the run"
  tr -d '\r' <"$demo/BackupAgent.out" | sed -n 's/^Burst: /Backup burst: /p'
  if [ -f build/vantrel-log.txt ]; then
    # The busiest second of the saved rows, by the time each request was sent.
    tr -d '\r' <build/vantrel-log.txt | awk -F'\t' 'NR > 1 { n[substr($2, 1, 8)]++ }
      END { for (s in n) if (n[s] > peak) { peak = n[s]; at = s }
            if (peak) printf "Rows a second: %d sent in the busiest second (%s)\n", peak, at }'
    echo "Log text: $PWD/build/vantrel-log.txt"
  fi
fi
