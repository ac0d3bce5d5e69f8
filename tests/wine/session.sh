# A private X display (Xvfb) and a fresh Wine prefix in a temporary folder,
# for the stages that run Windows programs (sourced, not run).
#
#   wine_session_start DIR   starts Xvfb, makes a 64-bit prefix in DIR/prefix
#                            and one wineserver for all later runs; exports
#                            DISPLAY, WINEPREFIX and a private HOME. On failure
#                            it prints what Xvfb or Wine said and returns 1.
#   wine_session_stop        ends that wineserver and Xvfb (DIR stays: its
#                            owner removes it).
# Wine's own messages go to DIR/wine.log ($wine_log).

wine_session_xvfb_pid=

wine_session_start() {
  local dir=$1
  wine_log=$dir/wine.log
  # Xvfb picks a free display itself and writes its number to fd 3.
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  wine_session_xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    cat "$dir/xvfb.log"
    echo "Xvfb did not start"
    return 1
  fi
  mkdir -p "$dir/home"
  export DISPLAY=:$(head -n1 "$dir/display") HOME=$dir/home XDG_CACHE_HOME=$dir/home/.cache \
    XDG_CONFIG_HOME=$dir/home/.config XDG_DATA_HOME=$dir/home/.local/share WINEPREFIX=$dir/prefix \
    WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d" LC_ALL=C.UTF-8
  echo "Wine prefix in $WINEPREFIX, display $DISPLAY"
  if ! timeout 180 wine wineboot -i >>"$wine_log" 2>&1 || ! timeout 60 wineserver -w; then
    tail -n 20 "$wine_log"
    echo "the Wine prefix could not be made"
    return 1
  fi
  # Wine draws the frames itself (there is no window manager), so the titles
  # show in the screenshots.
  timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >>"$wine_log" 2>&1
  timeout 30 wineserver -w
  # One server for all the runs that follow instead of one per run.
  timeout 30 wineserver -p
}

wine_session_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then timeout 20 wineserver -k 2>/dev/null || true; fi
  if [ -n "$wine_session_xvfb_pid" ]; then kill "$wine_session_xvfb_pid" 2>/dev/null || true; fi
  wine_session_xvfb_pid=
}

# wine_helper_build SOURCE EXE LIBRARY... — cross-builds a one-file test helper
# when it is missing or older than its source.
wine_helper_build() {
  local source=$1 exe=$2
  shift 2
  if [ ! -f "$exe" ] || [ "$source" -nt "$exe" ]; then
    mkdir -p "$(dirname "$exe")"
    x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -static -o "$exe" "$source" "$@"
  fi
}
