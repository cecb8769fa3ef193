#!/usr/bin/env bash
# The setup program's payload carries the uninstaller of this build as its
# Uninstall.exe (kind "uninstaller"), byte for byte as far as size and CRC-32
# tell.
#   packed_test.sh PACKER ARCHIVE UNINSTALLER
set -euo pipefail
packer=$1 archive=$2 program=$3
line=$("$packer" list "$archive" | awk '$2 == "uninstaller"')
[ -n "$line" ] || { echo "no uninstaller entry in $archive"; exit 1; }
read -r _ _ size crc destination <<<"$line"
[ "$destination" = '<InstallPath>\Uninstall.exe' ] || { echo "destination $destination"; exit 1; }
expected_size=$(stat -c %s "$program")
# The CRC-32 that gzip stores in its trailer (little-endian, as the host reads it).
expected_crc=$(gzip -c "$program" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n')
[ "$size" = "$expected_size" ] || { echo "size $size, the build's uninstaller has $expected_size"; exit 1; }
[ "$crc" = "$expected_crc" ] || { echo "crc $crc, the build's uninstaller has $expected_crc"; exit 1; }
echo "packed: $size bytes, crc $crc"
