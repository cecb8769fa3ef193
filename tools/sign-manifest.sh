#!/usr/bin/env bash
# Signs the installed program and the uninstaller of a payload manifest
# before they are packed:
#   sign-manifest.sh MANIFEST OUTPUT_MANIFEST PKCS12 PASSWORD_FILE [TIMESTAMP_URL]
# Each line of kind main or uninstaller gets a signed copy of its file in a
# folder beside OUTPUT_MANIFEST (line<N>/<file name>: the name stays, as the
# setup program installs the file under it), and OUTPUT_MANIFEST is the
# manifest naming the copies, every other source made absolute.
# OUTPUT_MANIFEST.d lists the files read, for the build. Lines the packer
# would refuse are passed on unchanged: it names them.
set -uo pipefail
if [ $# -lt 4 ] || [ $# -gt 5 ]; then
  echo "usage: sign-manifest.sh MANIFEST OUTPUT_MANIFEST PKCS12 PASSWORD_FILE [TIMESTAMP_URL]" >&2
  exit 2
fi
manifest=$1 output=$2 pkcs12=$3 password_file=$4 timestamp=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
base=$(cd "$(dirname "$manifest")" && pwd)
copies=$(dirname "$output")/signed
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }
escape() { printf '%s' "$1" | sed 's/[ #\\]/\\&/g; s/\$/$$/g'; }

rm -rf -- "$copies" "$output" "$output.d"
mkdir -p "$copies" || exit 1
text="" depends="$(escape "$output"): $(escape "$(cd "$(dirname "$manifest")" && pwd)/$(basename "$manifest")")"
number=0
while IFS= read -r line || [ -n "$line" ]; do
  number=$((number + 1))
  line=${line%$'\r'}
  [ "$number" = 1 ] && line=${line#$'\xEF\xBB\xBF'}
  IFS='|' read -r kind destination source extra <<< "$line|"
  kind=$(trim "$kind") source=$(trim "$source")
  if [ -z "$kind" ] || [ "${kind:0:1}" = "#" ] || [ -n "$(trim "$extra")" ] || [ -z "$source" ]; then
    text+="$line"$'\n'
    continue
  fi
  case "$source" in /*) ;; *) source=$base/$source ;; esac
  case "$kind" in
    main|uninstaller|1|2)
      mkdir -p "$copies/line$number" || exit 1
      signed=$copies/line$number/$(basename "$source")
      depends+=" \\"$'\n'"  $(escape "$source")"
      if ! bash "$here/sign-program.sh" "$pkcs12" "$password_file" "$source" "$signed" ${timestamp:+"$timestamp"}; then
        rm -rf -- "$copies"
        exit 1
      fi
      source=$signed ;;
  esac
  text+="$kind | $(trim "$destination") | $source"$'\n'
done < "$manifest"
printf '%s' "$text" > "$output.partial" && printf '%s\n' "$depends" > "$output.d" && mv -f -- "$output.partial" "$output"
