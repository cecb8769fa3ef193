#!/usr/bin/env bash
# The product file as the build reads it: what it generates from a sound
# file (constants, resource texts, the setup program's name, the version
# label), and the clear stop at a file that lacks a name, has a line of the
# wrong shape, names an unknown language or picture, or names a version other
# than the program's.
#   product_file_test.sh CMAKE SOURCE_ROOT WORK
set -uo pipefail
cmake=$1 root=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
generate() {  # generate NAME VERSION: the files of $work/NAME.product into $work/NAME
  "$cmake" -DPRODUCT_FILE="$work/$1.product" -DFOLDER="$work/$1" -DVERSION="$2" \
    -P "$root/tests/product/generate_product.cmake" > "$work/$1.out" 2>&1
}
# A sound file: the Acme product's, with texts that need escaping.
sed -e 's/^postal address = .*/postal address = Acme "Corp"\\n1 Road\\B/' \
    -e 's|\.\./\.\./\.\./res/images/|'"$root"'/res/images/|' \
    "$root/tests/product/acme/acme.product" > "$work/sound.product"
if ! generate sound 2.1.0.0; then
  fail "sound file: $(cat "$work/sound.out")"
else
  values=$work/sound/product_values.cpp texts=$work/sound/include/product_texts.h
  for line in 'kProductCode = 0x0702;' 'kOfferedFileVersion = 0x0002000100000000ull;' 'kOfferedVersionText[] = L"2.1.0.0";' \
      'kVersionLabel[] = L"2.1";' 'kMakerKey[] = L"Software\\Acme Corp";' 'kJournalFolderName[] = L"AcmeTools2.journal";' \
      '{L".acmt", L"AcmeTools2.Sheet"}' 'kTitleWord[] = L"Acme Tools";' 'const Rows<Edition> kEditions = {nullptr, 0};' \
      'kMakerFolderName[] = L"Acme Corp";'; do
    grep -qF -- "$line" "$values" || fail "product_values.cpp lacks: $line"
  done
  for line in '#define QU_PRODUCT_POSTAL_ADDRESS "Acme ""Corp""\n1 Road\\B"' '#define QU_PRODUCT_VERSION 2,1,0,0' \
      '#define QU_SETUP_FILE_NAME "AcmeToolsSetup2.1.exe"' '#define QU_PRODUCT_WEB_TEXT "tools.acme.example"'; do
    grep -qF -- "$line" "$texts" || fail "product_texts.h lacks: $line"
  done
  [ "$(cat "$work/sound/setup_name.txt")" = AcmeToolsSetup2.1 ] || fail "setup name $(cat "$work/sound/setup_name.txt")"
  grep -qF 'name="AcmeCorp.AcmeTools2.Install"' "$work/sound/setup_program.manifest" || fail "setup manifest"
fi
# The demo's own file: 6.5.9.1 is 6.05i, and the setup program follows it.
sed 's|\.\./res/images/|'"$root"'/res/images/|' "$root/product/sawline.product" > "$work/demo.product"
if ! generate demo 6.5.9.1; then
  fail "demo file: $(cat "$work/demo.out")"
else
  [ "$(cat "$work/demo/setup_name.txt")" = InstallSawline6.05i ] || fail "demo setup name $(cat "$work/demo/setup_name.txt")"
  grep -qF 'kVersionLabel[] = L"6.05i";' "$work/demo/product_values.cpp" || fail "demo label"
  grep -qF '{0x0506, 0xffff, L"Tilelight"}' "$work/demo/product_values.cpp" || fail "demo's other products"
fi

# name | how the sound file is changed (a sed script) | version | expected text of the stop
while IFS='|' read -r name change version expected; do
  [ -z "$name" ] && continue
  sed -e "$change" "$work/sound.product" > "$work/$name.product"
  if generate "$name" "$version"; then
    fail "$name: generated, expected a stop with \"$expected\""
  elif ! tr -s ' \n' '  ' < "$work/$name.out" | grep -qF -- "$expected"; then
    fail "$name: expected \"$expected\", got: $(cat "$work/$name.out")"
  fi
done <<'CASES'
missing-maker|/^maker = /d|2.1.0.0|"maker = ..." is missing
no-equals|s/^maker = .*/maker Acme/|2.1.0.0|expected "name = value", found "maker Acme"
file-type-shape|s/^file type = .*/file type = .acmt/|2.1.0.0|"file type = .acmt": expected an extension and a program id
unknown-language|$a title word.xx = Acme|2.1.0.0|Unknown language "xx"
missing-picture|s#^icon = .*#icon = nowhere.ico#|2.1.0.0|nowhere.ico is missing
other-version|s/^version = .*/version = 2.2.0.0/|2.1.0.0|names version 2.2.0.0, but the main program packed is 2.1.0.0
bad-version|/^version = /d|2.1|The offered version "2.1" is not a.b.c.d
CASES

[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
