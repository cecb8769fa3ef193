#!/usr/bin/env bash
# Builds and runs the payload benchmark under Wine: it generates a payload of
# about SIZE_MB megabytes (default 200), then prints the archive check and
# extraction times, with one decoding thread and with one a core, against
# plain decompression, the peak memory, and the size of the setup program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/tools/build.sh" payload_bench setup
. "$root/tools/wine-env.sh"
qu_wine_env "$build/wineprefix" null
trap qu_wine_stop EXIT
qu_wine_ensure_prefix
wine "$build/bench/payload_bench.exe" "${1:-200}" "" "$(winepath -w "$build/InstallSawline6.05h.exe")"
