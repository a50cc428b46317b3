#!/bin/sh
# Runs one Windows executable under Wine in the build tree's own prefix:
#   wine-run.sh <prefix> program.exe [arguments]
# The debugger is disabled so that a crash ends the process with a nonzero code.
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec wine "$@"
