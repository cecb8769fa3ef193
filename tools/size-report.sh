#!/usr/bin/env bash
# Prints the sizes of the shipped programs of a build and, from the link map
# each of them leaves beside it, what takes the room:
#   tools/size-report.sh [count]     (count: members listed, default 25)
#   BUILD_DIR  build folder (default: build)
# The setup program's figure that matters is the rest: the program without
# the installation archive it carries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
count=${1:-25}

# The setup program as the product file names it (written by cmake).
setup=$build/$(cat "$build/product/setup_program.txt" 2>/dev/null || echo InstallSawline6.05h.exe)
archive=$build/res/payload.bz2
[ -f "$setup" ] || { echo "no setup program in $build (build the target setup)" >&2; exit 1; }

size() { stat -c %s "$1"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }

whole=$(size "$setup")
packed=$(size "$archive")
rest=$((whole - packed))
printf 'Setup program  %9d bytes (%s)\n' "$whole" "$(mb "$whole")"
printf '  archive      %9d bytes (%s)\n' "$packed" "$(mb "$packed")"
printf '  the rest     %9d bytes (%s, target <= 1 MB)\n' "$rest" "$(mb "$rest")"
for program in uninstaller/Uninstall.exe standin/Sawline.exe; do
  [ -f "$build/$program" ] && printf '%-14s %9d bytes (%s)\n' "$(basename "$program")" \
    "$(size "$build/$program")" "$(mb "$(size "$build/$program")")"
done

# Bytes each input brings into a linked image: every section contribution of
# the map (debug sections aside), summed per archive member or object.
members() {
  awk '
    function hex(text,   k, v) {
      v = 0; text = tolower(substr(text, 3))
      for (k = 1; k <= length(text); k++) v = v * 16 + index("0123456789abcdef", substr(text, k, 1)) - 1
      return v
    }
    /^Linker script and memory map/ { on = 1; next }
    !on { next }
    /^ \.[^ ]+$/ { pending = $1; next }
    /^ (\.[^ ]+)? +0x[0-9a-f]+ +0x[0-9a-f]+ +[^ ]/ {
      name = ($1 ~ /^\./) ? $1 : pending; pending = ""
      if (name == "" || name ~ /^\.debug/) next
      sizeField = ($1 ~ /^\./) ? $3 : $2
      file = $0; sub(/^ *(\.[^ ]+)? +0x[0-9a-f]+ +0x[0-9a-f]+ +/, "", file)
      n = hex(sizeField)
      if (n > 0) bytes[file] += n
      next
    }
    { pending = "" }
    END { for (f in bytes) printf "%9d %s\n", bytes[f], f }
  ' "$1" | sort -rn | sed -E 's#/usr/lib/gcc/[^ ]*/(lib[^/ ]+\.a)#\1#; s#[^ ]*/(lib[^/ ]+\.a\()#\1#'
}

for program in "$setup" "$build/uninstaller/Uninstall.exe"; do
  map=$program.map
  [ -f "$map" ] || continue
  echo
  echo "$(basename "$program"): the $count largest inputs (bytes in the image)"
  members "$map" | sed -n "1,${count}p"  # reads to the end: no broken pipe
done
