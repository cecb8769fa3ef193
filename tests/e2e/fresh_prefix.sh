#!/usr/bin/env bash
# The end-to-end scenarios' own Wine prefix, a CTest fixture around them:
#   fresh_prefix.sh start PREFIX   stop any server of PREFIX, remove it and
#                                  make it anew (server and idle desktop
#                                  program started)
#   fresh_prefix.sh stop PREFIX    stop its server and every program in it
# The prefix stays after the run, for a look at what the scenarios left.
set -euo pipefail
action=${1:?start or stop} prefix=${2:?prefix folder}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../tools/wine-env.sh
. "$root/tools/wine-env.sh"
qu_wine_env "$prefix" null
case $action in
  start)
    began=$(date +%s%N)
    # A server of an earlier run holds the prefix's files open.
    qu_wine_stop
    qu_wine_quiet wineserver -w || true
    rm -rf "$prefix" "$prefix.tmp"
    removed=$(date +%s%N)
    qu_wine_ensure_prefix
    ready=$(date +%s%N)
    awk -v p="$prefix" -v b="$began" -v r="$removed" -v e="$ready" \
      'BEGIN { printf "fresh prefix %s: removed in %.1f s, made and started in %.1f s\n", p, (r - b) / 1e9, (e - r) / 1e9 }'
    ;;
  stop)
    qu_wine_stop
    ;;
  *)
    echo "fresh_prefix.sh: unknown action $action" >&2
    exit 2
    ;;
esac
