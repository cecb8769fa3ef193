#!/usr/bin/env bash
# Builds the setup program and runs it under Wine. On the current X display
# when there is one; otherwise on a private Xvfb, where a screenshot of the
# wizard is saved under the build folder and its path printed.
#   BUILD_DIR  build folder (default: build)
#   QU_WIZARD_SECONDS  how long the headless run waits before its screenshot
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/tools/build.sh" setup
# The setup program as the product file names it (written by cmake).
program="$build/$(cat "$build/product/setup_program.txt" 2>/dev/null || echo InstallSawline6.05h.exe)"

# shellcheck source=wine-env.sh
. "$root/tools/wine-env.sh"

display_works() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

if display_works; then
  qu_wine_env "$build/wineprefix-desktop" desktop
  trap qu_wine_stop EXIT
  qu_wine_ensure_prefix
  wine "$program"
  exit 0
fi

# Headless: a private X server of our own.
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
qu_wine_env "$build/wineprefix-desktop" desktop
cleanup() {
  qu_wine_stop
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
qu_wine_ensure_prefix

wine "$program" </dev/null >/dev/null 2>&1 &
wizard_pid=$!
sleep "${QU_WIZARD_SECONDS:-6}"
if ! kill -0 "$wizard_pid" 2>/dev/null; then
  wait "$wizard_pid" || status=$?
  echo "The setup program ended before its window could be shown (exit status ${status:-0})." >&2
  exit 1
fi
shot="$build/wizard.png"
import -window root "$shot"
echo "Screenshot of the wizard: $shot"
