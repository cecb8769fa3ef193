#!/usr/bin/env bash
# The end-to-end scenarios' own Wine prefix, a CTest fixture around them:
#   fresh_prefix.sh start PREFIX   stop any server of PREFIX, remove it and
#                                  make it anew, then start its server and
#                                  idle desktop program
#   fresh_prefix.sh stop PREFIX    stop its server and every program in it
# The new prefix is a copy of PREFIX.pristine, a prefix made once by
# tools/wine-env.sh in which nothing ever runs: copying it takes about a
# second, making a prefix from nothing half a minute on a busy machine.
# The pristine prefix is made again when it is missing, when Wine's version
# changed or when the recipe (tools/wine-env.sh, the idle program) is newer;
# QU_E2E_FROM_SCRATCH=1 makes it again in any case.
# The prefix stays after the run, for a look at what the scenarios left.
set -euo pipefail
action=${1:?start or stop} prefix=${2:?prefix folder}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../tools/wine-env.sh
. "$root/tools/wine-env.sh"
qu_wine_env "$prefix" null

seconds_since() {
  awk -v b="$1" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - b) / 1e9 }'
}

# Makes PREFIX.pristine when it is missing or out of date.
make_pristine() {
  local pristine=$prefix.pristine stamp version
  stamp=$pristine/.qu-wine-version
  version=$(wine --version 2>/dev/null || echo unknown)
  if [ "${QU_E2E_FROM_SCRATCH:-0}" = 1 ] || [ ! -f "$pristine/.qu-ready" ] || [ ! -f "$stamp" ] ||
     [ "$(cat "$stamp")" != "$version" ] || [ "$root/tools/wine-env.sh" -nt "$stamp" ] ||
     [ "$root/tools/idle_desktop.c" -nt "$stamp" ]; then
    rm -rf "$pristine" "$pristine.tmp"
    (
      export WINEPREFIX=$pristine
      qu_wine_make_prefix
      qu_wine_build_idle_program
    )
    echo "$version" >"$stamp"
    echo "pristine prefix made in $(seconds_since "$1") s"
  fi
}

case $action in
  start)
    began=$(date +%s%N)
    # A server of an earlier run holds the prefix's files open.
    qu_wine_stop
    rm -rf "$prefix" "$prefix.tmp"
    make_pristine "$began"
    copied=$(date +%s%N)
    cp -a "$prefix.pristine" "$prefix"
    echo "prefix copied in $(seconds_since "$copied") s"
    started=$(date +%s%N)
    qu_wine_ensure_prefix
    echo "server and idle desktop started in $(seconds_since "$started") s; $(seconds_since "$began") s in all"
    ;;
  stop)
    qu_wine_stop
    ;;
  *)
    echo "fresh_prefix.sh: unknown action $action" >&2
    exit 2
    ;;
esac
