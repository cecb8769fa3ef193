#!/usr/bin/env bash
# Makes real links for RealLinks.* and runs them: Unix symbolic links in a
# scratch folder of the Wine prefix's drive C (Windows programs under Wine 8
# cannot make links themselves). Removes the folder afterwards.
#   links_test.sh WINE_RUN PREFIX ENGINE_TESTS_EXE
set -euo pipefail
wine_run=$1 prefix=$2 exe=$3
mkdir -p "$prefix/drive_c"
dir=$(mktemp -d "$prefix/drive_c/qulinks.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/target" "$dir/Install"
echo data > "$dir/target/file.txt"
ln -s "$dir/target" "$dir/Install/Lang"
ln -s "$dir/target/file.txt" "$dir/filelink.txt"
ln -s "$dir/target/file.txt" "$dir/Install/data.txt"
out=$(QU_LINK_FIXTURE="C:\\$(basename "$dir")" "$wine_run" --prefix "$prefix" "$exe" --gtest_filter='RealLinks.*' 2>&1) || {
  echo "$out"
  exit 1
}
echo "$out"
# The tests skip without the fixture: make sure they ran.
grep -q '\[  PASSED  \]' <<<"$out" && ! grep -q -e SKIPPED -e FAILED <<<"$out"
