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
# VANTREL_RUN_DPI (default 96) is the screen's DPI the program sees (Wine's LogPixels
# setting, put back to 96 when the run ends); a run at another DPI names its screenshot
# build/vantrel-screenshot-<dpi>.png.
#
# "tools/run.sh summaries" opens the four summary windows of the Tools menu at start,
# one in each quarter of the desktop, and saves a picture of each beside the
# screenshot (build/summary-*.png).
#
# "tools/run.sh windows" goes on after the screenshot as a user would: Home, Alt+Enter
# opens the first row's properties (build/properties-window.png), a click on its
# Process tab shows that page (build/properties-process.png), a click on Close closes
# it, and Ctrl+T opens the process tree (build/process-tree.png). The clicks are placed
# for the default 96 DPI.
set -euo pipefail
cd "$(dirname "$0")/.."

dpi=${VANTREL_RUN_DPI:-96}
# A screen of more dots per inch has more pixels for the same size.
width=$((1280 * dpi / 96))
height=$((800 * dpi / 96))
if [ -z "${VANTREL_RUN_INSIDE:-}" ]; then
  tools/install-deps.sh
  if ! command -v import >/dev/null; then
    echo "Installing: imagemagick (screenshots)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends imagemagick >/dev/null
  fi
  if [ "${1:-}" = windows ] && ! command -v xdotool >/dev/null; then
    echo "Installing: xdotool (keys for the windows' pictures)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xdotool >/dev/null
  fi
  tools/build.sh
  if [ -z "${DISPLAY:-}" ]; then
    exec env VANTREL_RUN_INSIDE=headless xvfb-run -a -s "-screen 0 ${width}x${height}x24" "$0" "$@"
  fi
  export VANTREL_RUN_INSIDE=display
fi

seconds=${VANTREL_RUN_SECONDS:-20}
screenshot=build/vantrel-screenshot.png
[ "$dpi" != 96 ] && screenshot=build/vantrel-screenshot-$dpi.png
mode=${1:-}
bin=build/tests/bin
demo=build/demo
source tools/wine-session.sh

# The DPI every Wine program started from now on reads; the tests expect 96 again.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# This exit step replaces the session's, so it stops the server as well.
restore_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
}
[ "$dpi" != 96 ] && trap restore_dpi EXIT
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
  # The windows' pictures take their own seconds after the screenshot.
  extra=6
  [ "$mode" = windows ] && extra=20
  unattended=("/runtime:$((seconds + extra))" "/saveas:$(winepath -w "$log")")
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
  import -window root "$screenshot"
  if [ "$mode" = summaries ]; then
    # Each window stands in its quarter of the desktop.
    half_w=$((width / 2))
    half_h=$((height / 2))
    quarter=0
    for name in files processes values activity; do
      x=$((quarter % 2 * half_w))
      y=$((quarter / 2 * half_h))
      convert "$screenshot" -crop "${half_w}x${half_h}+${x}+${y}" +repage "build/summary-$name.png"
      quarter=$((quarter + 1))
    done
  fi
  if [ "$mode" = windows ]; then
    # The keys go to the desktop window that holds the program, as typed keys do.
    desktop=$(xdotool search --name "Vantrel" | head -1)
    xdotool windowfocus --sync "$desktop" 2>/dev/null || true
    xdotool key Home
    sleep 1
    xdotool key alt+Return
    sleep 2
    import -window root build/properties-window.png
    # A click on the Process tab, then on Close, where the window stands at 96 DPI on
    # this desktop.
    xdotool mousemove 440 187 click 1
    sleep 1
    import -window root build/properties-process.png
    xdotool mousemove 915 629 click 1
    sleep 1
    xdotool key ctrl+t
    sleep 3
    import -window root build/process-tree.png
    xdotool key Escape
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
  echo "Screenshot: $PWD/$screenshot"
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
