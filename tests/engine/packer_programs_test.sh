#!/usr/bin/env bash
# The packer's checks of the two programs a manifest delivers: the main
# program and the uninstaller must be Windows x64 programs, the main
# program must carry the version the setup program offers, and the source
# "<tree uninstaller>" names the build's uninstaller only when the build says
# which file that is.
#   packer_programs_test.sh QUPACK WORK PROGRAM VERSION UNVERSIONED DLL
# PROGRAM: a Windows x64 program whose version resource says VERSION;
# UNVERSIONED: one without a version resource; DLL: an x64 library.
set -uo pipefail
qupack=$1 work=$2 program=$3 version=$4 unversioned=$5 dll=$6
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp "$program" "$work/program.exe"
cp "$unversioned" "$work/unversioned.exe"
cp "$dll" "$work/library.dll"
echo "not a program" > "$work/text.exe"
head -c 64 "$program" > "$work/dos-only.exe"
# The same program marked for x86 (machine 0x14c) and for ARM64 (0xaa64).
pe=$(od -An -tu4 -j 60 -N4 "$program" | tr -d ' ')
cp "$program" "$work/x86.exe"
printf '\x4c\x01' | dd of="$work/x86.exe" bs=1 seek=$((pe + 4)) conv=notrunc status=none
cp "$program" "$work/arm64.exe"
printf '\x64\xaa' | dd of="$work/arm64.exe" bs=1 seek=$((pe + 4)) conv=notrunc status=none
other_version=$(awk -F. '{ printf "%d.%d.%d.%d", $1, $2, $3, $4 + 1 }' <<<"$version")

# name | kind | source | packer options | expected: ok or a text of the refusal
while IFS='|' read -r name kind source options expected; do
  [ -z "$name" ] && continue
  dir=$work/$name
  mkdir -p "$dir"
  printf '# case %s\n%s | <InstallPath> | %s\n' "$name" "$kind" "$source" > "$dir/case.manifest"
  # shellcheck disable=SC2086
  if "$qupack" pack "$dir/case.manifest" "$dir/case.bz2" --no-progress $options > "$dir/out" 2>&1; then
    if [ "$expected" != ok ]; then
      fail "$name: packed, expected a refusal with \"$expected\""
    elif ! "$qupack" list "$dir/case.bz2" > "$dir/list" 2>&1; then
      fail "$name: the archive does not list: $(cat "$dir/list")"
    fi
  else
    if [ "$expected" = ok ]; then
      fail "$name: refused: $(cat "$dir/out")"
    elif ! grep -qF -- "$expected" "$dir/out" || ! grep -qF "case.manifest:2:" "$dir/out"; then
      fail "$name: expected \"$expected\" with the line, got: $(cat "$dir/out")"
    fi
    [ -e "$dir/case.bz2" ] && fail "$name: an archive was left behind"
  fi
done <<CASES
program-main|main|$work/program.exe||ok
program-uninstaller|uninstaller|$work/program.exe||ok
text-as-data|plain|$work/text.exe||ok
text-main|main|$work/text.exe||the main program must be a Windows x64 program: this file is not a Windows program (no MZ header)
text-uninstaller|uninstaller|$work/text.exe||the uninstaller must be a Windows x64 program: this file is not a Windows program (no MZ header)
text-by-number|2|$work/text.exe||the uninstaller must be a Windows x64 program
dos-header-only|main|$work/dos-only.exe||this file is not a Windows program (no PE header)
x86-main|main|$work/x86.exe||this file is a Windows program for machine 0x14c (x86), not x64 (0x8664)
arm64-uninstaller|uninstaller|$work/arm64.exe||this file is a Windows program for machine 0xaa64 (ARM64), not x64
library-main|main|$work/library.dll||this file is a DLL, not a program
text-allowed|main|$work/text.exe|--any-program|ok
version-offered|main|$work/program.exe|--expect-version $version|ok
version-other|main|$work/program.exe|--expect-version $other_version|the main program's version is $version, the setup program offers $other_version
version-none|main|$work/unversioned.exe|--expect-version $version|the main program carries no version resource; the setup program offers $version
version-uninstaller|uninstaller|$work/unversioned.exe|--expect-version $other_version|ok
tree-unnamed|uninstaller|<tree uninstaller>||"<tree uninstaller>" is the uninstaller of the build
tree-named|uninstaller|<tree uninstaller>|--tree-uninstaller $work/program.exe|ok
tree-text|uninstaller|<tree uninstaller>|--tree-uninstaller $work/text.exe|the uninstaller must be a Windows x64 program
CASES

# The uninstaller the build names is packed under its own file name.
grep -q 'Uninstall.exe\|program.exe' "$work/tree-named/list" || fail "tree-named: listing: $(cat "$work/tree-named/list")"

# A version that is not four numbers is a usage error.
for bad in 6.5.8 6.5.8.1.2 6.5.8.x 6.5.8.65536 ""; do
  "$qupack" pack "$work/program-main/case.manifest" "$work/bad.bz2" --expect-version "$bad" > /dev/null 2>&1
  status=$?
  [ "$status" = 2 ] || fail "--expect-version '$bad': exit $status, expected the usage error 2"
done

[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
