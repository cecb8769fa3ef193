#!/usr/bin/env bash
# Mounts a tmpfs of 20 MiB, maps it as a free drive letter of the Wine
# prefix and runs SmallDrive.* on it; unmounts it whatever happens. Skips
# (exit 77) where mounting is not allowed: not root, or no right to mount.
#   small_drive_test.sh WINE_RUN PREFIX UI_TESTS_EXE
set -uo pipefail
wine_run=$1 prefix=$2 exe=$3
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "mounting a small drive needs root"
letter=
for l in q r s t u v w x y; do
  if [ ! -e "$prefix/dosdevices/$l:" ] && [ ! -L "$prefix/dosdevices/$l:" ]; then letter=$l; break; fi
done
[ -n "$letter" ] || skip "no free drive letter in $prefix/dosdevices"
dir=$(mktemp -d "${TMPDIR:-/tmp}/qusmall.XXXXXX")
mounted=
cleanup() {
  rm -f "$prefix/dosdevices/$letter:"
  if [ -n "$mounted" ]; then
    umount "$dir" 2>/dev/null || umount -l "$dir"
  fi
  rmdir "$dir"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=20m tmpfs "$dir" 2>"$dir.err"; then
  reason=$(cat "$dir.err"); rm -f "$dir.err"
  skip "cannot mount a tmpfs here: $reason"
fi
rm -f "$dir.err"
mounted=1
ln -s "$dir" "$prefix/dosdevices/$letter:"
out=$(QU_SMALL_DRIVE="${letter^^}:" "$wine_run" --prefix "$prefix" "$exe" --gtest_filter='SmallDrive.*' 2>&1)
status=$?
echo "$out"
[ $status = 0 ] || exit 1
# The tests skip without the drive: make sure they ran.
grep -q '\[  PASSED  \]' <<<"$out" && ! grep -q -e SKIPPED -e FAILED <<<"$out"
