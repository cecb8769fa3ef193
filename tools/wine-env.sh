# Sourced by the project's scripts: the Wine environment of one prefix.
#
#   qu_wine_env DIR [null|desktop]   export the environment for prefix DIR
#   qu_wine_ensure_prefix            create the prefix once, start its server
#                                    and an idle program that keeps its
#                                    desktop alive
#   qu_wine_stop                     stop the prefix's server (and with it
#                                    every program of the prefix)
#
# "null" prefixes use Wine's null graphics driver: windows and dialogs work
# with no X server at all. "desktop" prefixes draw into one virtual desktop on
# $DISPLAY (screenshots, runs by hand).

# This folder, resolved once when sourced (callers change folders later).
QU_WINE_TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

qu_wine_env() {
  export WINEPREFIX=${1:?prefix folder}
  export QU_WINE_MODE=${2:-${QU_WINE_MODE:-null}}
  export WINEDEBUG=${QU_WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEARCH=win64
}

# Runs a Wine command with every descriptor detached, so that no server or
# service it starts holds a caller's pipe open.
qu_wine_quiet() {
  "$@" </dev/null >/dev/null 2>&1
}

qu_wine_make_prefix() {
  local dir=$WINEPREFIX
  rm -rf "$dir.tmp"
  mkdir -p "$dir.tmp"
  WINEPREFIX="$dir.tmp" DISPLAY= qu_wine_quiet wineboot -i
  WINEPREFIX="$dir.tmp" qu_wine_quiet wineserver -w
  # Debian's Wine does not find its own fonts: without them dialogs fall
  # back to other fonts and caption buttons break.
  mkdir -p "$dir.tmp/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$dir.tmp/drive_c/windows/Fonts/" 2>/dev/null || true
  (
    export WINEPREFIX="$dir.tmp"
    export DISPLAY=
    if [ "$QU_WINE_MODE" = desktop ]; then
      qu_wine_quiet wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f
      qu_wine_quiet wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
      qu_wine_quiet wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
    else
      qu_wine_quiet wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
    fi
    qu_wine_quiet wine winecfg -v win10
    # A program that crashes ends at once: Wine's debugger would otherwise
    # show its crash dialog, which nobody answers headless, and hold the
    # crashed process (and the test waiting for it) for ever.
    qu_wine_quiet wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
    qu_wine_quiet wineserver -w
  )
  touch "$dir.tmp/.qu-ready"
  mv "$dir.tmp" "$dir"
}

# The idle program that keeps the prefix's desktop alive, built from
# tools/idle_desktop.c into the prefix (outside drive C:) when it is missing
# or older than its source. Without the cross compiler there is none, and
# every program that touches user32 starts the desktop again for itself.
qu_wine_idle_program() {
  echo "$WINEPREFIX/qu-idle-desktop.exe"
}

qu_wine_build_idle_program() {
  local source=$QU_WINE_TOOLS/idle_desktop.c exe
  exe=$(qu_wine_idle_program)
  [ -f "$exe" ] && [ ! "$source" -nt "$exe" ] && return 0
  command -v x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 || return 0
  x86_64-w64-mingw32-gcc-posix -Os -s -mwindows -o "$exe.tmp" "$source" 2>/dev/null \
    && mv "$exe.tmp" "$exe" || rm -f "$exe.tmp"
}

qu_wine_ensure_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -f "$WINEPREFIX/.qu-ready" ] || [ "$QU_WINE_TOOLS/idle_desktop.c" -nt "$(qu_wine_idle_program)" ]; then
    (
      # Tests may start in parallel: one of them builds the prefix.
      flock 9
      [ -f "$WINEPREFIX/.qu-ready" ] || qu_wine_make_prefix
      qu_wine_build_idle_program
    ) 9>"$WINEPREFIX.lock"
  fi
  # A persistent server keeps start-up fast and outlives every test program.
  # The first program started also starts Wine's own services, which stay as
  # long as the server: start them here, detached, so that they never hold a
  # test runner's pipe.
  if qu_wine_quiet wineserver -p; then
    qu_wine_quiet wine cmd.exe /c exit || true
  fi
  # (Otherwise the server was already running, with its services.)
  qu_wine_start_idle_program
}

# Wine ends a prefix's desktop when its last program using it ends, and the
# next such program waits about a second for a new one: one idle program
# holds it for as long as the server runs (wineserver -k ends it). Started
# once per server; a server started without it (by a plain wine command)
# gets it at the next call. A second copy ends at once by itself.
# QU_WINE_IDLE_DESKTOP=0 leaves it out (to measure what it saves).
qu_wine_start_idle_program() {
  local exe
  exe=$(qu_wine_idle_program)
  [ "${QU_WINE_IDLE_DESKTOP:-1}" != 0 ] && [ -f "$exe" ] || return 0
  pgrep -f -x "(.*/)?wine64 $exe|$exe" >/dev/null 2>&1 && return 0
  # Detached entirely: neither the program nor the shell that starts it may
  # keep a caller's pipe open (a test runner would wait for it).
  (wine "$exe" &) </dev/null >/dev/null 2>&1
}

qu_wine_stop() {
  qu_wine_quiet wineserver -k || true
}
