#!/usr/bin/env bash
# A second product built from its own product file: its setup program,
# uninstaller and application carry its names, keys, file type, kernel
# objects and version, and no text of the demo product's.
#   second_product_test.sh QUPACK SETUP UNINSTALLER APPLICATION ARCHIVE
set -uo pipefail
qupack=$1 setup=$2 uninstaller=$3 application=$4 archive=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every text of a program: UTF-16 (code and resources) and 8-bit (manifest).
texts() { { strings -a -el "$1"; strings -a "$1"; } | sort -u; }

# The setup program's file name follows the product file and the version.
[ "$(basename "$setup")" = AcmeToolsSetup2.1.exe ] || fail "setup program named $(basename "$setup")"

demo='Sawline|Kerfline|Quillon|Ferris|swl6|Fugenwerk|Nestora|quillon_|5ead623c|a3526b56'
for program in "$setup" "$uninstaller" "$application"; do
  name=$(basename "$program")
  found=$(texts "$program" | grep -Ei "$demo")
  [ -z "$found" ] || fail "$name carries the demo's texts: $(head -c 400 <<<"$found")"
done

# expect PROGRAM TEXT...: each text is in the program.
expect() {
  local program=$1
  shift
  local all
  all=$(texts "$program")
  for text in "$@"; do
    grep -qF -- "$text" <<<"$all" || fail "$(basename "$program") lacks \"$text\""
  done
}
# The wizard's title word and version label, the keys and value names, the
# maker, its contact lines, the file type, the kernel objects, the
# work folder, the version resource and the manifest.
expect "$setup" "Acme Tools" "2.1" "Acme Tools 2" "Software\\Acme Corp" "Acme Corp" "https://tools.acme.example/" \
  "+1 555 0100" "1 Canyon Road" "support@acme.example" "tools.acme.example" ".acmt" "AcmeTools2.Sheet" \
  "AcmeTools2" ".{0b6f2a1e-4c1d-4d7e-9a53-2f0e3d8c7b61}" ".{7c2d9e44-1a6b-4f08-b3c5-5e9a0d2f6c18}" "acme_" \
  "AcmeToolsSetup2.1.exe" "Acme Tools 2.1 Setup" "2.1.0.0" "AcmeCorp.AcmeTools2.Install" "2026 Acme Corp"
expect "$uninstaller" "Remove Acme Tools 2" "Acme Tools 2" "Software\\Acme Corp" "AcmeTools2.Sheet" \
  "AcmeCorp.AcmeTools2.Uninstall" "2.1.0.0"
expect "$application" "Acme Tools" "AcmeTools2" "AcmeTools2.Sheet" ".acmt" "2.1.0.0"

# Its archive holds its own files, its application and its uninstaller.
list=$(mktemp)
trap 'rm -f "$list"' EXIT
if ! "$qupack" list "$archive" > "$list" 2>&1; then
  fail "the archive does not list: $(cat "$list")"
else
  for file in Readme.txt Parts.db Settings.cfg Bracket.acmt AcmeTools.exe Uninstall.exe '<CommonData>\Acme Corp\Acme Tools'; do
    grep -qF -- "$file" "$list" || fail "the archive lacks $file: $(cat "$list")"
  done
fi

[ "$failures" = 0 ] && echo "the second product carries its own names"
exit $((failures > 0))
