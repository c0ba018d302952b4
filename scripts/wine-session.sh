# Sourced by the scripts that run Windows programs under Wine.
#
# start_wine_session FOLDER starts a virtual display of its own and makes a
# fresh Wine prefix in FOLDER/wine, and exports DISPLAY, WINEPREFIX, WINEDEBUG
# and WINEDLLOVERRIDES; start_virtual_display FOLDER does the first part
# alone, for a prefix made elsewhere; stop_wine_session ends Wine (the
# wineserver found first on PATH) and the display. The caller stops the
# session in its exit trap.

start_virtual_display() {
  local folder=$1 waited=0
  # Xvfb writes the display's number to the file once it is ready.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" 2>/dev/null &
  wine_session_xvfb=$!
  until [ -s "$folder/display" ]; do
    [ "$waited" -lt 150 ] || { echo "no virtual display within 30 s" >&2; return 1; }
    sleep 0.2
    waited=$((waited + 1))
  done
  export DISPLAY=":$(cat "$folder/display")"
}

start_wine_session() {
  local folder=$1
  start_virtual_display "$folder" || return 1
  # The prefix is made with DISPLAY already set, or Wine finds no graphics
  # driver later. Mono and Gecko are switched off so that Wine never offers
  # to download them.
  export WINEPREFIX=$folder/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  timeout 120 wineboot -i >"$folder/wineboot.log" 2>&1 || { cat "$folder/wineboot.log" >&2; return 1; }
}

stop_wine_session() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  if [ -n "${wine_session_xvfb:-}" ]; then kill "$wine_session_xvfb" 2>/dev/null || true; fi
}
