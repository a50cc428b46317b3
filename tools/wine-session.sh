# Sourced by the scripts that run Windows programs: prepares the build tree's Wine
# prefix and keeps one persistent wineserver for the caller's lifetime.
export WINEPREFIX="$PWD/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"

# Wine's helper processes keep the output of whoever started them: stop the server
# on every exit so that nothing waits for them.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix (first run only)"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  # Services created before the first boot has settled stay invisible for a while.
  wineserver -w
fi
wineserver -p >/dev/null 2>&1
# The first Wine process starts the helpers (services, device hosts), which inherit
# its output: start them here, detached from the caller's pipes.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
