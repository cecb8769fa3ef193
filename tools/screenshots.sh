#!/usr/bin/env bash
# Pictures of the wizard as people see it: builds the setup program, runs it
# under a private Xvfb in French, English and German (each run in a fresh
# Wine prefix, nothing installed), walks it in custom mode through the start,
# mode, folder, shortcut and progress pages (and the language list dropped
# down), opens the About box and the question asked on leaving, and saves one
# PNG per language and step plus one contact sheet per language:
#   build/screenshots/<fr|en|de>-<step>.png
#   build/screenshots/<fr|en|de>-contact-sheet.png
#   BUILD_DIR  build folder (default: build)
#   QU_SCREENSHOT_LANGUAGES  languages to run (default: "fr en de")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/tools/build.sh" setup wizard_walker
program="$build/InstallSawline6.05h.exe"
walker="$build/tools/screenshots/wizard_walker.exe"
out="$build/screenshots"
rm -rf "$out"
mkdir -p "$out"

# shellcheck source=wine-env.sh
. "$root/tools/wine-env.sh"

# A private X server of our own.
display=
for n in $(seq 90 130); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "No free X display number." >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
cleanup() {
  qu_wine_stop
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A clean prefix made once; every language runs in a fresh copy of it.
template="$build/wineprefix-screenshots-clean"
qu_wine_env "$template" desktop
qu_wine_ensure_prefix
qu_wine_stop
prefix="$build/wineprefix-screenshots"

# ImageMagick's default font is not installed everywhere.
font=$(fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null || true)
[ -n "$font" ] || font=DejaVu-Sans
status=0
for code in ${QU_SCREENSHOT_LANGUAGES:-fr en de}; do
  case $code in
    fr) locale=fr_FR.UTF-8 name=French ;;
    en) locale=en_US.UTF-8 name=English ;;
    de) locale=de_DE.UTF-8 name=German ;;
    *) echo "Unknown language $code (fr, en, de)." >&2; exit 2 ;;
  esac
  rm -rf "$prefix"
  cp -a "$template" "$prefix"
  qu_wine_env "$prefix" desktop
  qu_wine_ensure_prefix
  shots=()
  coproc WALK { LC_ALL=$locale wine "$walker" "$(winepath -w "$program")" 2>"$out/$code-walker.log"; }
  walk_pid=$WALK_PID
  while IFS= read -r line <&"${WALK[0]}"; do
    line=${line%$'\r'}
    case "$line" in
      shot\ *)
        read -r _ step x y w h <<<"$line"
        # Give the X server the drawing the wizard has just sent.
        sleep 0.3
        import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$code-$step.png"
        shots+=("$out/$code-$step.png")
        echo ok >&"${WALK[1]}"
        ;;
      done) break ;;
    esac
  done
  walk_status=0
  wait "$walk_pid" || walk_status=$?
  qu_wine_stop
  if [ "$walk_status" -ne 0 ]; then
    echo "$name: the walk stopped early (see $out/$code-walker.log)." >&2
    status=1
  else
    rm -f "$out/$code-walker.log"
  fi
  if [ "${#shots[@]}" -gt 0 ]; then
    montage "${shots[@]}" -tile 3x -geometry +12+12 -background '#c8c8c8' -font "$font" \
      -title "$name" "$out/$code-contact-sheet.png" || echo "$name: no contact sheet." >&2
  fi
  echo "$name: ${#shots[@]} pictures"
done
rm -rf "$prefix"
echo "Pictures: $out"
exit $status
