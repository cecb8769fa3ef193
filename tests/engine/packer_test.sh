#!/usr/bin/env bash
# The packer on the build machine: clear errors for bad manifests, a packed
# archive that lists and verifies, damaged archives refused.
#   packer_test.sh QUPACK WORK_FOLDER
set -uo pipefail
qupack=$1
work=$2
rm -rf "$work" && mkdir -p "$work/files"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf 'alpha\n' > "$work/files/a.txt"
printf 'bravo bravo\n' > "$work/files/b.txt"
printf 'x' > "$work/files/con.txt"
printf 'x' > "$work/files/trail."
: > "$work/files/empty.txt"

# expect_error NAME MANIFEST-LINES PATTERN: packing fails, the message matches.
expect_error() {
  local name=$1 lines=$2 pattern=$3
  printf '# case %s\n%b' "$name" "$lines" > "$work/case.manifest"
  local out
  if out=$("$qupack" pack "$work/case.manifest" "$work/case.bz2" 2>&1); then
    fail "$name: packing succeeded"
  elif ! grep -Eq -- "$pattern" <<<"$out"; then
    fail "$name: message '$out' does not match '$pattern'"
  fi
  [ -e "$work/case.bz2" ] && fail "$name: an archive was left behind"
  [ -e "$work/case.bz2.partial" ] && fail "$name: a partial archive was left behind"
}

good='plain | <InstallPath> | files/a.txt\n'
expect_error unknown-kind   'bogus | <InstallPath> | files/a.txt\n' 'case.manifest:2: unknown kind "bogus"'
expect_error kind-number    '6 | <InstallPath> | files/a.txt\n' 'case.manifest:2: unknown kind "6"'
expect_error placeholder    "$good"'plain | <Installpath>\\Lang | files/b.txt\n' 'case.manifest:3: unknown placeholder "<Installpath>"'
expect_error missing-file   "$good"'plain | <InstallPath> | files/missing.txt\n' 'case.manifest:3: source file ".*missing.txt" not found'
expect_error folder-source  'plain | <InstallPath> | files\n' 'case.manifest:2: source ".*files" is not a regular file'
expect_error two-fields     'plain | <InstallPath>\n' 'case.manifest:2: expected "kind \| destination folder \| source file", found 2'
expect_error relative-dest  'plain | Lang | files/a.txt\n' 'case.manifest:2: destination "Lang" must begin with a placeholder'
expect_error unc-dest       'plain | \\\\host\\share | files/a.txt\n' 'case.manifest:2: destination .* must begin with a placeholder'
expect_error rooted-dest    'plain | \\Windows | files/a.txt\n' 'case.manifest:2: destination .* must begin with a placeholder'
expect_error parent-dest    'plain | <InstallPath>\\..\\Windows | files/a.txt\n' 'case.manifest:2: destination .* refused'
expect_error bad-char-dest  'plain | <InstallPath>\\a?b | files/a.txt\n' 'case.manifest:2: destination .* refused'
expect_error device-name    'plain | <InstallPath> | files/con.txt\n' 'case.manifest:2: file name "con.txt" cannot be installed on Windows: device name'
expect_error trailing-dot   'plain | <InstallPath> | files/trail.\n' 'case.manifest:2: file name "trail." cannot be installed'
expect_error letter-case    "$good"'sample | <installpath> | files/a.txt\n' 'case.manifest:3: unknown placeholder'
expect_error duplicate-path "$good"'\n# again\nshared | <InstallPath>\\ | files/../files/a.txt\n' 'case.manifest:5: .* is already installed by line 2'
expect_error bad-utf8       'plain | <InstallPath>\\\xff | files/a.txt\n' 'case.manifest:2: the destination is not valid UTF-8'

# A sound archive: packed, listed, verified.
cat > "$work/good.manifest" <<'MANIFEST'
# kinds by name and by number, blank lines and comments
plain     | <InstallPath>\Lang                    | files/a.txt

4         | <SamplePath>                          | files/empty.txt
shared    | <CommonData>\Quillon & Ferris\Sawline | files/b.txt
main      | C:\Fixed\Folder                       | files/../files/a.txt
MANIFEST
if ! "$qupack" pack "$work/good.manifest" "$work/good.bz2" --any-program --depfile "$work/good.d" > "$work/pack.out" 2>&1; then
  fail "packing a sound manifest: $(cat "$work/pack.out")"
fi
grep -q "files/b.txt" "$work/good.d" || fail "the dependency file does not name the sources"
grep -q "warning" "$work/pack.out" && fail "a sound manifest gives warnings: $(cat "$work/pack.out")"

# Shared data and samples the uninstaller will not clean: packed all the
# same, with a warning that names each such line and no other.
cat > "$work/warned.manifest" <<'MANIFEST'
shared    | <CommonData>                          | files/a.txt
sample    | <WinDir>\Fugenwerk                    | files/b.txt
plain     | <WinDir>                              | files/b.txt
shared    | D:\Fugenwerk                          | files/empty.txt
sample    | <CommonDocuments>\Fugenwerk Projects  | files/empty.txt
shared    | <Temporary>                           | files/b.txt
MANIFEST
if ! "$qupack" pack "$work/warned.manifest" "$work/warned.bz2" > "$work/warned.out" 2>&1; then
  fail "packing a manifest with warnings: $(cat "$work/warned.out")"
fi
warned=$(grep -o 'warned.manifest:[0-9]*: warning: the uninstaller leaves [a-z]* files in "[^"]*" behind' "$work/warned.out" |
  sed 's/: warning: the uninstaller leaves / /; s/ files in / /; s/ behind$//' | tr '\n' ';')
expected='warned.manifest:1 shared "<CommonData>";warned.manifest:2 sample "<WinDir>\Fugenwerk";warned.manifest:4 shared "D:\Fugenwerk";warned.manifest:6 shared "<Temporary>";'
[ "$warned" = "$expected" ] || fail "warnings '$warned', expected '$expected': $(cat "$work/warned.out")"
[ -s "$work/warned.bz2" ] || fail "no archive for a manifest with warnings"
if ! "$qupack" list "$work/good.bz2" > "$work/list.out" 2>&1; then
  fail "listing a sound archive: $(cat "$work/list.out")"
fi
for expected in \
  '1  plain +6  [0-9a-f]{8}  <InstallPath>\\Lang\\a.txt' \
  '2  sample +0  00000000  <SamplePath>\\empty.txt' \
  '3  shared +12  [0-9a-f]{8}  <CommonData>\\Quillon & Ferris\\Sawline\\b.txt' \
  '4  main +6  [0-9a-f]{8}  C:\\Fixed\\Folder\\a.txt' \
  '^4 entries, table [0-9]+ bytes' 'archive sound'; do
  grep -Eq -- "$expected" "$work/list.out" || fail "listing lacks '$expected': $(cat "$work/list.out")"
done
# The CRC of a.txt is zlib's.
grep -q "$(printf 'alpha\n' | gzip -c | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n')" "$work/list.out" ||
  fail "the CRC-32 of a.txt is not zlib's"

# Extraction: every file under the folders of its destination, byte for
# byte; into a folder that exists, nothing.
rm -rf "$work/extracted"
if ! "$qupack" extract "$work/good.bz2" "$work/extracted" > "$work/extract.out" 2>&1; then
  fail "extracting a sound archive: $(cat "$work/extract.out")"
fi
for pair in "<InstallPath>/Lang/a.txt|files/a.txt" "<SamplePath>/empty.txt|files/empty.txt" \
            "<CommonData>/Quillon & Ferris/Sawline/b.txt|files/b.txt" "C:/Fixed/Folder/a.txt|files/a.txt"; do
  cmp -s "$work/extracted/${pair%%|*}" "$work/${pair#*|}" || fail "extracted ${pair%%|*} differs from ${pair#*|}"
done
[ "$(find "$work/extracted" -type f | wc -l)" = 4 ] || fail "extract wrote other files: $(find "$work/extracted" -type f)"
if out=$("$qupack" extract "$work/good.bz2" "$work/extracted" 2>&1) || ! grep -q 'exists already' <<<"$out"; then
  fail "extracting into an existing folder: $out"
fi

# Damaged archives: each is refused with its reason.
bzip2 -dc "$work/good.bz2" > "$work/raw"
size=$(stat -c %s "$work/raw")
expect_damaged() {
  local name=$1 pattern=$2
  local out
  if out=$("$qupack" verify "$work/$name.bz2" 2>&1); then
    fail "$name: verify succeeded"
  elif ! grep -Eq -- "$pattern" <<<"$out"; then
    fail "$name: message '$out' does not match '$pattern'"
  fi
}
head -c $((size - 3)) "$work/raw" | bzip2 -c > "$work/short.bz2"
expect_damaged short 'ends inside entry 4 .*a.txt.*: 3 of 6 bytes'
{ cat "$work/raw"; printf 'extra'; } | bzip2 -c > "$work/long.bz2"
expect_damaged long 'data continue after the last entry'
cp "$work/raw" "$work/flip" && printf 'X' | dd of="$work/flip" bs=1 seek=$((size - 1)) conv=notrunc status=none
bzip2 -c "$work/flip" > "$work/flip.bz2"
expect_damaged flip 'entry 4 .*: CRC-32 [0-9a-f]{8}, the table says'
rm -rf "$work/flip-extracted"
if out=$("$qupack" extract "$work/flip.bz2" "$work/flip-extracted" 2>&1) || [ -e "$work/flip-extracted" ]; then
  fail "extracting a damaged archive succeeded or left its folder: $out"
fi
head -c 30 "$work/raw" | bzip2 -c > "$work/table.bz2"
expect_damaged table 'the archive ends inside its table'
csize=$(stat -c %s "$work/good.bz2")
head -c $((csize - 10)) "$work/good.bz2" > "$work/cut.bz2"
expect_damaged cut 'compressed data end too early|damaged'
{ cat "$work/good.bz2"; printf 'garbage'; } > "$work/tail.bz2"
expect_damaged tail 'bytes follow the end of the compressed stream'
{ printf '\x0b\0\0\0\0\0\0\0\0\0\0\0'; } | bzip2 -c > "$work/len.bz2"
expect_damaged len 'table length 11 is below 12 bytes'

# The archive's bytes compressed by other writers: streams in a row
# (pbzip2, or two parts compressed apart), blocks compressed in parallel
# (lbzip2). Each verifies as sound.
pbzip2 -c "$work/raw" > "$work/pbzip2.bz2"
lbzip2 -c "$work/raw" > "$work/lbzip2.bz2"
{ head -c 100 "$work/raw" | bzip2 -c; tail -c +101 "$work/raw" | bzip2 -1 -c; } > "$work/parts.bz2"
for name in pbzip2 lbzip2 parts; do
  if ! out=$("$qupack" verify "$work/$name.bz2" 2>&1) || ! grep -q 'archive sound' <<<"$out"; then
    fail "$name: $out"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "packer: all cases passed"
