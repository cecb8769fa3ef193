#!/usr/bin/env bash
# Makes real links for RealLinks.* and runs them: Unix symbolic links in a
# scratch folder of the Wine prefix's drive C (Windows programs under Wine 8
# cannot make links themselves). Removes the folder afterwards.
#   links_test.sh WINE_RUN PREFIX ENGINE_TESTS_EXE
set -euo pipefail
wine_run=$1 prefix=$2 exe=$3
mkdir -p "$prefix/drive_c"
dir=$(mktemp -d "$prefix/drive_c/qulinks.XXXXXX")
swapper=
trap '[ -z "$swapper" ] || kill "$swapper" 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/target" "$dir/Install" "$dir/Place"
echo data > "$dir/target/file.txt"
ln -s "$dir/target" "$dir/Install/Lang"
ln -s "$dir/target/file.txt" "$dir/filelink.txt"
ln -s "$dir/target/file.txt" "$dir/Install/data.txt"
ln -s "$dir/target" "$dir/Swap"
# A Windows program under Wine cannot move a link (the move follows it): when
# a test asks (swap.request), Place goes aside and the link Swap takes its
# name; swap.done tells the test.
(
  for _ in $(seq 1 1200); do
    if [ -e "$dir/swap.request" ]; then
      mv "$dir/Place" "$dir/Place.away" && mv "$dir/Swap" "$dir/Place" && touch "$dir/swap.done"
      exit
    fi
    sleep 0.05
  done
) &
swapper=$!
out=$(QU_LINK_FIXTURE="C:\\$(basename "$dir")" "$wine_run" --prefix "$prefix" "$exe" --gtest_filter='RealLinks.*' 2>&1) || {
  echo "$out"
  exit 1
}
echo "$out"
# The tests skip without the fixture: make sure they ran.
grep -q '\[  PASSED  \]' <<<"$out" && ! grep -q -e SKIPPED -e FAILED <<<"$out"
