#!/usr/bin/env bash
# The signing build with a certificate made here (tests/signing/signing.cmake):
#   signing_test.sh build BUILD_DIR WORK QUPACK
#     makes a self-signed code-signing certificate, its password file and a
#     wrong one under WORK/certificate, then builds the signed setup program
#   signing_test.sh check BUILD_DIR WORK QUPACK
#     the setup program, and the installed program and uninstaller read out
#     of its archive, pass osslsigncode verify against that certificate; a
#     byte changed in the archive resource fails it; the packer refuses a
#     program whose signature does not hold; a wrong password fails the
#     build and leaves no signed or half-signed file behind
set -uo pipefail
mode=$1 build=$2 work=$3 qupack=$4
certificate=$work/certificate
setup=$work/setup/InstallSawline6.05h.exe
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
verify() { osslsigncode verify -CAfile "$certificate/test.pem" -in "$1" > "$2" 2>&1; }

if [ "$mode" = build ]; then
  rm -rf "$certificate" && mkdir -p "$certificate" || exit 1
  # The password is made up here and read from files only.
  head -c 18 /dev/urandom | base64 > "$certificate/password"
  echo "not the password" > "$certificate/wrong-password"
  if ! openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Signing Test Maker" \
         -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
         -keyout "$certificate/test.key" -out "$certificate/test.pem" > "$certificate/openssl.log" 2>&1 ||
     ! openssl pkcs12 -export -inkey "$certificate/test.key" -in "$certificate/test.pem" \
         -passout "file:$certificate/password" -out "$certificate/test.p12" >> "$certificate/openssl.log" 2>&1; then
    cat "$certificate/openssl.log" >&2
    echo "FAIL: cannot make the test certificate" >&2
    exit 1
  fi
  rm -f "$setup"
  if ! cmake --build "$build" --target signing_test_setup > "$work/build.log" 2>&1; then
    tail -n 30 "$work/build.log" >&2
    echo "FAIL: the signed build failed" >&2
    exit 1
  fi
  [ -f "$setup" ] || { echo "FAIL: no signed setup program" >&2; exit 1; }
  # The password is in no output, build file or log; only its file's path is.
  leaks=$(grep -rlsF --exclude-dir=certificate "$(cat "$certificate/password")" "$work" "$build/CMakeCache.txt" \
            "$build/CMakeFiles" "$build/tests/CMakeFiles" "$build/Makefile" "$build/tests/Makefile")
  [ -z "$leaks" ] || { echo "FAIL: the password is in $leaks" >&2; exit 1; }
  echo "signed build: $setup"
  exit 0
fi

# --- The signed programs pass osslsigncode verify -----------------------------
extracted=$work/extracted
rm -rf "$extracted"
if ! "$qupack" extract "$work/payload.bz2" "$extracted" > "$work/extract.log" 2>&1; then
  fail "qupack extract: $(cat "$work/extract.log")"
fi
for program in "$setup" "$extracted/<InstallPath>/Uninstall.exe" "$extracted/<InstallPath>/Sawline.exe"; do
  if ! verify "$program" "$work/verify.log" || ! grep -q '^Succeeded' "$work/verify.log"; then
    fail "$program does not verify: $(tail -n 5 "$work/verify.log")"
  fi
done
# The archive checked is the one the setup program carries.
magic=$(head -c 10 "$work/payload.bz2")
offset=$(LC_ALL=C grep -obUaF "$magic" "$setup" | head -n 1 | cut -d: -f1)
if [ -z "$offset" ] || ! cmp -s -i "$offset:0" -n "$(stat -c %s "$work/payload.bz2")" "$setup" "$work/payload.bz2"; then
  fail "the setup program does not carry $work/payload.bz2"
else
  # --- One byte changed in the archive resource fails the signature -------
  cp "$setup" "$work/changed.exe"
  byte=$((offset + 1000))
  old=$(od -An -tu1 -j "$byte" -N1 "$setup" | tr -d ' ')
  printf "$(printf '\\%03o' $(((old + 1) % 256)))" | dd of="$work/changed.exe" bs=1 seek="$byte" conv=notrunc 2>/dev/null
  cmp -s "$setup" "$work/changed.exe" && fail "the byte was not changed"
  if verify "$work/changed.exe" "$work/verify-changed.log"; then
    fail "a changed archive resource still verifies"
  fi
fi

# --- The packer refuses a main program or uninstaller whose signature does
# not hold, and packs one that does, or none --------------------------------
cases=$work/packer-cases
rm -rf "$cases" && mkdir -p "$cases"
signed=$extracted/"<InstallPath>"/Uninstall.exe
unsigned=$build/uninstaller/Uninstall.exe
flip() {  # flip FILE OFFSET: the byte at OFFSET (from the end when negative) changed
  local file=$1 at=$2 size
  size=$(stat -c %s "$file")
  [ "$at" -lt 0 ] && at=$((size + at))
  local old
  old=$(od -An -tu1 -j "$at" -N1 "$file" | tr -d ' ')
  printf "$(printf '\\%03o' $(((old ^ 1) % 256)))" | dd of="$file" bs=1 seek="$at" conv=notrunc 2>/dev/null
}
add_u32() {  # add_u32 FILE OFFSET DELTA: the little-endian 32-bit number at OFFSET grown by DELTA
  local file=$1 at=$2 value
  value=$(( $(od -An -tu4 -j "$at" -N4 "$file" | tr -d ' ') + $3 ))
  printf "$(printf '\\%03o' $((value & 255)) $(((value >> 8) & 255)) $(((value >> 16) & 255)) $((value >> 24)))" |
    dd of="$file" bs=1 seek="$at" conv=notrunc 2>/dev/null
}
offset_of() {  # offset_of FILE HEX-PATTERN: where the bytes first occur
  LC_ALL=C grep -obUaP "$2" "$1" | head -n 1 | cut -d: -f1
}
# Where the signed program's digest of the signed statement lies: after the
# messageDigest attribute's identifier, SET, OCTET STRING of 32 bytes.
statement_digest=$(offset_of "$signed" '\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04\x31\x22\x04\x20')
pe=$(od -An -tu4 -j 60 -N4 "$signed" | tr -d ' ')
directory=$((pe + 24 + 112 + 4 * 8))  # the certificate table's entry among the data directories
table=$(od -An -tu4 -j "$directory" -N4 "$signed" | tr -d ' ')
# name | kind | how the file is made from the signed uninstaller | expected: ok or a text of the refusal
while IFS='|' read -r name kind make expected; do
  file=$cases/$name/Uninstall.exe
  mkdir -p "$cases/$name"
  cp "$signed" "$file"
  case "$make" in
    signed) ;;
    unsigned) cp "$unsigned" "$file" ;;
    text) echo "not a program" > "$file" ;;
    code) flip "$file" 1100 ;;
    statement) flip "$file" $((statement_digest + 13 + 5)) ;;
    truncated) truncate -s -16 "$file" ;;
    appended) printf 'appended' >> "$file" ;;
    # Eight bytes more in the signature's own entry (the table and the
    # entry grown to hold them): outside the digest, after the signature.
    padded) printf 'trailing' >> "$file"; add_u32 "$file" $((directory + 4)) 8; add_u32 "$file" "$table" 8 ;;
    revision) flip "$file" $((table + 5)) ;;
    der) flip "$file" $((table + 8)) ;;
    directory) flip "$file" $((directory + 4)) ;;
  esac
  printf '%s | <InstallPath> | Uninstall.exe\n' "$kind" > "$cases/$name/case.manifest"
  if "$qupack" pack "$cases/$name/case.manifest" "$cases/$name/case.bz2" --no-progress > "$cases/$name/out" 2>&1; then
    [ "$expected" = ok ] || fail "packer case $name: packed, expected a refusal with \"$expected\""
  else
    if [ "$expected" = ok ]; then
      fail "packer case $name: refused: $(cat "$cases/$name/out")"
    elif ! grep -qF "$expected" "$cases/$name/out" || ! grep -qF "case.manifest:1:" "$cases/$name/out"; then
      fail "packer case $name: expected \"$expected\" with the line, got: $(cat "$cases/$name/out")"
    fi
    [ -e "$cases/$name/case.bz2" ] && fail "packer case $name: an archive was left behind"
  fi
done <<'EOF_CASES'
signed|uninstaller|signed|ok
signed-main|main|signed|ok
unsigned|uninstaller|unsigned|ok
not-a-program|main|text|the main program must be a Windows x64 program: this file is not a Windows program (no MZ header)
changed-code|uninstaller|code|the program's bytes differ from those signed
changed-code-main|main|code|the program's bytes differ from those signed
changed-code-plain|plain|code|ok
changed-statement|uninstaller|statement|differs from the one in the signed attributes
truncated|uninstaller|truncated|the certificate table lies outside the file
appended|uninstaller|appended|data follow the certificate table
data-after-signature|uninstaller|padded|data follow the signature
damaged-revision|main|revision|damaged signature: a certificate table entry has an unknown revision
damaged-signature|main|der|damaged signature: the signature: unexpected element
damaged-directory|main|directory|damaged signature
EOF_CASES

# --- A maker's own manifest: its uninstaller, named relative to the
# manifest and by its number, packed as a signed copy; the maker's file and
# the other lines stay as they are -----------------------------------------
maker=$work/maker
rm -rf "$maker" && mkdir -p "$maker/files" "$maker/out"
cp "$unsigned" "$maker/files/Uninstall.exe"
printf 'readme\n' > "$maker/files/Read me.txt"
printf '# a maker'"'"'s product\n\nplain | <InstallPath> | files/Read me.txt\n2 | <InstallPath>\\Tools | files/Uninstall.exe\n' \
  > "$maker/product.manifest"
if ! QU_OSSLSIGNCODE=osslsigncode bash "$(dirname "$0")/../../tools/sign-manifest.sh" "$maker/product.manifest" \
       "$maker/out/product.manifest" "$certificate/test.p12" "$certificate/password" > "$maker/sign.log" 2>&1 ||
   ! "$qupack" pack "$maker/out/product.manifest" "$maker/product.bz2" --no-progress > "$maker/pack.log" 2>&1 ||
   ! "$qupack" extract "$maker/product.bz2" "$maker/extracted" > "$maker/extract.log" 2>&1; then
  fail "a maker's manifest: $(cat "$maker"/*.log)"
else
  verify "$maker/extracted/<InstallPath>/Tools/Uninstall.exe" "$maker/verify.log" ||
    fail "a maker's uninstaller is not signed in the archive: $(tail -n 3 "$maker/verify.log")"
  cmp -s "$maker/extracted/<InstallPath>/Read me.txt" "$maker/files/Read me.txt" || fail "a maker's plain file changed"
  cmp -s "$maker/files/Uninstall.exe" "$unsigned" || fail "the maker's own uninstaller was changed"
fi

# --- A wrong password fails the build and leaves nothing signed behind -------
for target in signing_test_wrong_manifest signing_test_wrong_program; do
  if cmake --build "$build" --target "$target" > "$work/$target.log" 2>&1; then
    fail "$target: built with the wrong password"
  elif ! grep -q "error: cannot sign .*: the password in .*wrong-password does not open .*test.p12" "$work/$target.log"; then
    fail "$target: no clear message: $(grep -i 'error' "$work/$target.log" | head -n 5)"
  fi
done
left=$(find "$work/wrong" "$work/wrong-program" \( -name '*.exe' -o -name '.signing.*' -o -name '*.manifest*' \) 2>/dev/null)
[ -z "$left" ] || fail "files left behind by the failed signing: $left"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "signing: all checks passed"
