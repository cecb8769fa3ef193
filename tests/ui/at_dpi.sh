#!/usr/bin/env bash
# Runs test cases of a test program in a Wine prefix of its own whose screen
# has another dpi, and stops that prefix's server afterwards:
#   at_dpi.sh DPI PREFIX PROGRAM GTEST_FILTER
# Wine takes the dpi from LogPixels when a program starts; QU_TEST_DPI tells
# the program which dpi to expect.
set -euo pipefail
dpi=$1 prefix=$2 program=$3 filter=$4
here=$(cd "$(dirname "$0")/../../tools" && pwd)
# shellcheck source=../../tools/wine-env.sh
. "$here/wine-env.sh"
qu_wine_env "$prefix"
qu_wine_ensure_prefix
trap qu_wine_stop EXIT
qu_wine_quiet wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
qu_wine_quiet wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d "$dpi" /f
# The programs started from now on see the new dpi.
qu_wine_stop
qu_wine_ensure_prefix
QU_TEST_DPI=$dpi wine "$program" --gtest_filter="$filter" --gtest_brief=1
