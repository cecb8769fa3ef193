#!/usr/bin/env bash
# Signs a Windows program with an Authenticode signature (SHA-256) through
# osslsigncode:
#   sign-program.sh PKCS12 PASSWORD_FILE INPUT OUTPUT [TIMESTAMP_URL]
# osslsigncode reads the certificate's password from PASSWORD_FILE itself
# (its first line); it never appears on a command line or in the build's
# files. With TIMESTAMP_URL the signature is time-stamped there (RFC 3161).
# OUTPUT appears only once it is signed whole: the signature is written to
# a new folder beside it first, then renamed into place. INPUT may be
# OUTPUT (signing in place): a failure then removes the unsigned program as
# well, so that none stands where a signed one is expected, and the next
# build makes it again.
set -uo pipefail
if [ $# -lt 4 ] || [ $# -gt 5 ]; then
  echo "usage: sign-program.sh PKCS12 PASSWORD_FILE INPUT OUTPUT [TIMESTAMP_URL]" >&2
  exit 2
fi
pkcs12=$1 password_file=$2 input=$3 output=$4 timestamp=${5:-}
signer=${QU_OSSLSIGNCODE:-osslsigncode}
name=$(basename "$output")

fail() {
  echo "error: cannot sign $name: $*" >&2
  if [ "$input" -ef "$output" ]; then rm -f -- "$output"; fi
  exit 1
}

[ -f "$input" ] || fail "$input not found"
[ -r "$pkcs12" ] || fail "cannot read the certificate file $pkcs12"
[ -r "$password_file" ] || fail "cannot read the password file $password_file"

work=$(mktemp -d "$(dirname "$output")/.signing.XXXXXX") || fail "cannot create a temporary folder beside $output"
trap 'rm -rf -- "$work"' EXIT
args=(sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256)
if [ -n "$timestamp" ]; then args+=(-ts "$timestamp"); fi
if ! "$signer" "${args[@]}" -in "$input" -out "$work/$name" > "$work/log" 2>&1; then
  if grep -q 'PKCS#12' "$work/log"; then
    fail "the password in $password_file does not open $pkcs12 (wrong password, or not a PKCS#12 file)"
  fi
  if [ -n "$timestamp" ] && grep -qi 'timestamp' "$work/log"; then
    fail "no time stamp from $timestamp: $(grep -v '^\s*$' "$work/log" | tail -n 3 | tr '\n' ' ')"
  fi
  fail "osslsigncode: $(grep -v '^\s*$' "$work/log" | tail -n 3 | tr '\n' ' ')"
fi
mv -f -- "$work/$name" "$output" || fail "cannot write $output"
