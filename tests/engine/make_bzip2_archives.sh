#!/usr/bin/env bash
# The archives of the bzip2 writer tests: one payload packed by the packer
# with libbz2 at levels 1 and 9, and its decompressed bytes compressed again
# by the bzip2, pbzip2 and lbzip2 programs.
#   make_bzip2_archives.sh QUPACK OUTPUT_FOLDER
# Writes OUTPUT_FOLDER/files/* (the payload), payload.raw (the decompressed
# archive) and one .bz2 per writer.
set -euo pipefail
qupack=$1
out=$2
rm -rf "$out" && mkdir -p "$out/files"
# Text, incompressible bytes and long runs of one byte, about 4 MB: several
# blocks at level 9, dozens at level 1, and blocks that decode to more than
# a megabyte.
seq 1 200000 > "$out/files/numbers.txt"
head -c 1500000 /dev/urandom > "$out/files/noise.bin"
{ head -c 1500000 /dev/zero; printf 'end of zeros'; head -c 300000 /dev/zero | tr '\0' 'a'; } > "$out/files/runs.bin"
seq 1 50000 | rev > "$out/files/reversed.txt"
cat > "$out/payload.manifest" <<'MANIFEST'
plain | <InstallPath> | files/numbers.txt
plain | <InstallPath>\Data | files/noise.bin
plain | <InstallPath>\Data | files/runs.bin
main  | <InstallPath> | files/reversed.txt
MANIFEST
"$qupack" pack "$out/payload.manifest" "$out/packer-9.bz2" --level 9 --any-program --no-progress > /dev/null
"$qupack" pack "$out/payload.manifest" "$out/packer-1.bz2" --level 1 --any-program --no-progress > /dev/null
bzip2 -dc "$out/packer-9.bz2" > "$out/payload.raw"
bzip2 -9 -c "$out/payload.raw" > "$out/bzip2-9.bz2"
bzip2 -1 -c "$out/payload.raw" > "$out/bzip2-1.bz2"
# pbzip2 writes one stream per block, one after another.
pbzip2 -9 -p2 -c "$out/payload.raw" > "$out/pbzip2-9.bz2"
pbzip2 -1 -p2 -c "$out/payload.raw" > "$out/pbzip2-1.bz2"
lbzip2 -9 -n2 -c "$out/payload.raw" > "$out/lbzip2-9.bz2"
lbzip2 -1 -n2 -c "$out/payload.raw" > "$out/lbzip2-1.bz2"
