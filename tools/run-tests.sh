#!/usr/bin/env bash
# Builds everything and runs every test under Wine (headless, null graphics
# driver). Exits non-zero on any failure.
#   BUILD_DIR  build folder (default: build)
#   JOBS       parallel build jobs (default: number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/tools/build.sh"

# shellcheck source=wine-env.sh
. "$root/tools/wine-env.sh"
qu_wine_env "$build/wineprefix" null
# The end-to-end scenarios' own prefix is stopped by its CTest fixture; an
# interrupted run stops it here.
trap 'qu_wine_stop; WINEPREFIX=$build/e2e-prefix qu_wine_stop' EXIT
qu_wine_ensure_prefix

cd "$build"
# Tests share the machine's state (the product's registry values, the
# installer's mutex): they run one at a time.
ctest --output-on-failure -j "${QU_TEST_JOBS:-1}" --timeout 300 "$@"
