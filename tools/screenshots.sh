#!/usr/bin/env bash
# Pictures of the wizard as people see it: builds the setup program, runs it
# under a private Xvfb in each language the start page lists (each run in a
# fresh copy of a clean Wine prefix), walks it in custom mode through the
# start, mode, folder, shortcut and progress pages (and the language list
# dropped down), opens the About box and the question asked on leaving, and
# saves one PNG per language and step plus one contact sheet per language:
#   build/screenshots/<code>-<n>-<step>.png
#   build/screenshots/<code>-contact-sheet.png
# and the same at 144 dpi (150 %) for some languages:
#   build/screenshots/<code>@144-<n>-<step>.png
#   build/screenshots/<code>@144-contact-sheet.png
#   BUILD_DIR  build folder (default: build)
#   QU_SCREENSHOT_LANGUAGES  languages to run: codes from the table below, or
#                            "all" for the 15 of the start page
#                            (default: "fr en de")
#   QU_SCREENSHOT_HIGH_DPI_LANGUAGES  those of them also run at 144 dpi
#                            (default: "fr en de"; empty: none)
# The locales of the chosen languages are made when missing (localedef).
# The clean prefix links fonts with Greek, Cyrillic and Chinese glyphs to the
# dialog font (Wine's own Tahoma has Latin and Cyrillic only); real Windows
# has such fonts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/tools/build.sh" setup wizard_walker e2e_standin_older e2e_standin_newer
# The setup program as the product file names it (written by cmake).
program="$build/$(cat "$build/product/setup_program.txt" 2>/dev/null || echo InstallSawline6.05h.exe)"
walker="$build/tools/screenshots/wizard_walker.exe"
# Stand-ins of an older and a newer version of the installed program.
standins="$build/tests/e2e_standins"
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

# A clean prefix made once; every language runs in a fresh copy of it. Nothing
# runs in the clean prefix itself once it is made: no server or idle program
# of it outlives this script.
template="$build/wineprefix-screenshots-clean"
fonts_recipe="DejaVuSans.ttf,DejaVu Sans|wqy-microhei.ttc,WenQuanYi Micro Hei"
make_template() {
  local stamp="$template/.qu-screenshot-fonts"
  if [ -f "$template/.qu-ready" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$fonts_recipe" ] &&
     [ ! "$root/tools/wine-env.sh" -nt "$stamp" ] && [ ! "$root/tools/idle_desktop.c" -nt "$stamp" ]; then
    return 0
  fi
  rm -rf "$template" "$template.tmp"
  (
    qu_wine_env "$template" desktop
    qu_wine_make_prefix
    qu_wine_build_idle_program
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/wqy/wqy-microhei.ttc \
      "$template/drive_c/windows/Fonts/"
    qu_wine_quiet wineserver -w
  )
  echo "$fonts_recipe" >"$stamp"
}
make_template
prefix="$build/wineprefix-screenshots"

# Links the fonts to the dialog font in the prefix of $WINEPREFIX: glyphs the
# dialog font lacks are taken from the linked fonts, in order. Wine writes its
# own font links again when a program first draws text in another code page,
# so the walker starts the fonts once in the language's locale before the
# links are written, and every program of the prefix runs in that locale
# (LC_ALL, exported by the caller).
link_fonts() {
  local links=${fonts_recipe//|/\\0} face
  DISPLAY= qu_wine_quiet wine "$walker" --fonts
  qu_wine_quiet wineserver -w
  for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
    DISPLAY= qu_wine_quiet wine reg add \
      'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" /t REG_MULTI_SZ /d "$links" /f
  done
  qu_wine_quiet wineserver -w
  grep -q '^"Tahoma"=str(7):"DejaVuSans.ttf' "$WINEPREFIX/system.reg" || { echo "$1: the font links did not hold." >&2; return 1; }
}

# ImageMagick's default font is not installed everywhere.
font=$(fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null || true)
[ -n "$font" ] || font=DejaVu-Sans
# Runs the walker with the given arguments and takes the pictures it asks
# for: $out/$tag-<step>.png (the caller sets tag), added to shots.
walk() {
  local args=() line step x y w h walk_pid walk_status=0 arg
  for arg in "$@"; do
    case $arg in /*) args+=("$(winepath -w "$arg")") ;; *) args+=("$arg") ;; esac
  done
  coproc WALK { wine "$walker" "${args[@]}" 2>>"$out/$tag-walker.log"; }
  walk_pid=$WALK_PID
  while IFS= read -r line <&"${WALK[0]}"; do
    line=${line%$'\r'}
    case "$line" in
      shot\ *)
        read -r _ step x y w h <<<"$line"
        # Give the X server the drawing the program has just sent.
        sleep 0.3
        import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$tag-$step.png"
        shots+=("$out/$tag-$step.png")
        echo ok >&"${WALK[1]}"
        ;;
      done) break ;;
    esac
  done
  wait "$walk_pid" || walk_status=$?
  return "$walk_status"
}

status=0
# The languages of the start page, in its order: code, locale of the Wine
# process, name.
languages="fr:fr_FR.UTF-8:French en:en_US.UTF-8:English de:de_DE.UTF-8:German es:es_ES.UTF-8:Spanish
it:it_IT.UTF-8:Italian pt:pt_PT.UTF-8:Portuguese nl:nl_NL.UTF-8:Dutch pl:pl_PL.UTF-8:Polish
el:el_GR.UTF-8:Greek tr:tr_TR.UTF-8:Turkish bg:bg_BG.UTF-8:Bulgarian ro:ro_RO.UTF-8:Romanian
zh:zh_CN.UTF-8:Chinese hu:hu_HU.UTF-8:Hungarian sr:sr_RS.UTF-8@latin:Serbian"
wanted=${QU_SCREENSHOT_LANGUAGES:-fr en de}
if [ "$wanted" = all ]; then
  wanted=""
  for entry in $languages; do wanted+=" ${entry%%:*}"; done
fi
high_dpi_wanted=${QU_SCREENSHOT_HIGH_DPI_LANGUAGES-fr en de}

# The Unix locale of each language must exist: Wine takes the language from
# it and names files in its character set, and without it a name such as
# "Désinstaller" cannot be written (the installation fails).
ensure_locale() {
  local locale=$1 have name charset modifier
  have=$(locale -a 2>/dev/null | sed 's/\.utf8/.UTF-8/')
  grep -qx -- "$locale" <<<"$have" && return 0
  name=${locale%%.*}
  charset=${locale#*.}
  modifier=
  case $charset in *@*) modifier=@${charset#*@}; charset=${charset%@*} ;; esac
  localedef -i "$name$modifier" -f "$charset" "$locale" >/dev/null 2>&1 ||
    { echo "cannot make the locale $locale (localedef from Debian's locales)" >&2; return 1; }
}

# Pictures of one language at one dpi: $1 the code, $2 the dpi (96 or
# another), with the pictures named <code>-... or <code>@<dpi>-... .
picture_language() {
  local code=$1 dpi=$2 locale="" name="" position=0 n=0 entry tag walk_failed=0 installed uninstaller
  for entry in $languages; do
    if [ "${entry%%:*}" = "$code" ]; then
      IFS=: read -r _ locale name <<<"$entry"
      position=$n
    fi
    n=$((n + 1))
  done
  [ -n "$locale" ] || { echo "Unknown language $code (all, or some of:$(for e in $languages; do printf ' %s' "${e%%:*}"; done))." >&2; exit 2; }
  tag=$code
  if [ "$dpi" != 96 ]; then tag="$code@$dpi"; name="$name at $dpi dpi"; fi
  ensure_locale "$locale" || { status=1; return 0; }
  rm -rf "$prefix"
  cp -a "$template" "$prefix"
  qu_wine_env "$prefix" desktop
  # The shell itself may not know the locale; Wine does.
  { export LC_ALL=$locale; } 2>/dev/null
  if [ "$dpi" != 96 ]; then
    # The screen's dpi, where Wine's settings and Windows' keep it.
    DISPLAY= qu_wine_quiet wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
    DISPLAY= qu_wine_quiet wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
      /v LogPixels /t REG_DWORD /d "$dpi" /f
    qu_wine_quiet wineserver -w
  fi
  link_fonts "$locale"
  qu_wine_ensure_prefix
  shots=()
  # A language without texts of its own starts in English: the walker
  # chooses it in the list, where the wizard says so.
  local choose=()
  case $code in nl|pl|el|bg|zh|sr) choose=("$position") ;; esac
  walk "$program" "${choose[@]}" || walk_failed=1
  # The installed program replaced by an older, then a newer version: the
  # start page of an update and the refusal.
  installed=$(find "$prefix/drive_c/Program Files" -name Sawline.exe -path '*Quillon*' 2>/dev/null | head -n1)
  uninstaller=$(find "$prefix/drive_c/Program Files" -name Uninstall.exe -path '*Quillon*' 2>/dev/null | head -n1)
  if [ "$walk_failed" = 0 ] && [ -n "$installed" ] && [ -n "$uninstaller" ]; then
    cp "$standins/6.4.9.9/Sawline.exe" "$installed"
    walk --start "$program" 11-update-start || walk_failed=1
    cp "$standins/6.6.0.0/Sawline.exe" "$installed"
    walk --start "$program" 12-newer-refusal || walk_failed=1
    walk --uninstall "$uninstaller" || walk_failed=1
  else
    walk_failed=1
  fi
  qu_wine_stop
  unset LC_ALL
  if [ "$walk_failed" -ne 0 ]; then
    echo "$name: the walk stopped early (see $out/$tag-walker.log)." >&2
    status=1
  else
    rm -f "$out/$tag-walker.log"
  fi
  if [ "${#shots[@]}" -gt 0 ]; then
    montage "${shots[@]}" -tile 3x -geometry +12+12 -background '#c8c8c8' -font "$font" \
      -title "$name" "$out/$tag-contact-sheet.png" || echo "$name: no contact sheet." >&2
  fi
  echo "$name: ${#shots[@]} pictures"
}

for code in $wanted; do
  picture_language "$code" 96
  case " $high_dpi_wanted " in *" $code "*) picture_language "$code" 144 ;; esac
done
rm -rf "$prefix"
echo "Pictures: $out"
exit $status
