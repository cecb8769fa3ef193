#!/usr/bin/env bash
# Builds and runs the payload benchmark under Wine: it generates a payload of
# about SIZE_MB megabytes (default 200), then prints the archive check and
# extraction times, with one decoding thread and with one a core, against
# plain decompression, the peak memory, and the size of the setup program.
#
#   tools/run-benchmark.sh --against-nsis SIZE_MB
# installs the same generated payload with an NSIS 3 installer (bzip2,
# solid, silent) and with the setup program built from a manifest of it
# (quick installation through the wizard), RUNS times each (default 3), and
# prints both medians and their ratio; --against-nsis --files COUNT does the
# same with the file-count shape, then installs again over it and removes
# it with each side's own uninstaller.
#
#   tools/run-benchmark.sh --profile SIZE_MB
# times a first installation and the same again over it, each with a table
# of the system calls the installation made: how many, how many per file,
# and the time they took; --profile --files COUNT does the same for the
# file-count shape, and for the uninstaller's removal too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The run times install_timer printed ("run N: SECONDS", or with a label
# of "over" those of the installations over the earlier one); fails on a
# run that did not install.
run_times() {
  awk -v label="${1:-run}" '$1 == label && $2 ~ /^[0-9]+:$/ { if ($3 < 0) exit 1; print $3 }'
}

# against_nsis SIZE_MB | against_nsis --files COUNT
against_nsis() {
  local size=$1 runs=${RUNS:-3} shape=() over=() ours_remove=() peer_remove=() unit=MB
  local peer_uninstaller=peer-uninstall.exe uninstall_section=''
  if [ "$size" = --files ]; then
    size=${2:-}
    shape=(--files)
    over=(--over)
    # Each side's own uninstaller removes what the run installed: ours as a
    # person removes it, the peer's silent (/S) until its folder is gone.
    ours_remove=(--remove)
    peer_remove=(--remove "$peer_uninstaller")
    uninstall_section="Section \"Uninstall\"
  RMDir /r \"\$INSTDIR\"
SectionEnd"
    unit=files
  fi
  case $size in '' | *[!0-9]* | 0) echo "usage: $0 --against-nsis SIZE_MB | --against-nsis --files COUNT" >&2; exit 2 ;; esac
  if ! command -v makensis >/dev/null; then
    # Other builds on this machine may hold apt's locks for a while.
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends nsis >/dev/null \
      || { apt-get -o DPkg::Lock::Timeout=600 update -qq &&
           apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends nsis >/dev/null; }
  fi
  bash "$root/tools/build.sh" payload_bench install_timer standin_app uninstaller
  . "$root/tools/wine-env.sh"
  qu_wine_env "$build/nsis-bench-prefix" null
  trap qu_wine_stop EXIT
  qu_wine_ensure_prefix

  local work=$build/nsis-bench/$size$unit
  local payload=$work/payload
  # The setup program's build folder stays: a later run only packs and links.
  rm -rf "$payload"
  mkdir -p "$work"
  echo "Generating the payload of $size $unit..."
  wine "$build/bench/payload_bench.exe" --write-files "${shape[@]}" "$size" "$(winepath -w "$payload")"
  # The same programs travel in both: the stand-in application (ours makes
  # its registration run) and the uninstaller.
  cp "$build/standin/Sawline.exe" "$build/uninstaller/Uninstall.exe" "$payload/"
  {
    echo "uninstaller | <InstallPath> | Uninstall.exe"
    echo "main | <InstallPath> | Sawline.exe"
  } >>"$payload/payload.manifest"

  echo "Building the setup program of the payload..."
  local ours_build=$work/setup-build
  # The manifest stays in the folder's cache; build.sh configures again
  # without naming it.
  local launchers=()
  command -v ccache >/dev/null && launchers=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$ours_build" -DCMAKE_BUILD_TYPE=Release "${launchers[@]}" -DQU_PAYLOAD_MANIFEST="$payload/payload.manifest" \
    >"$work/setup-build.log" 2>&1 \
    && BUILD_DIR=$ours_build bash "$root/tools/build.sh" setup >>"$work/setup-build.log" 2>&1 \
    || { tail -20 "$work/setup-build.log" >&2; exit 1; }
  local ours=$ours_build/InstallSawline6.05h.exe

  echo "Building the NSIS installer..."
  # 64-bit: this machine's Wine runs no 32-bit programs.
  cat >"$work/peer.nsi" <<NSI
Target amd64-unicode
SetCompressor /SOLID bzip2
RequestExecutionLevel admin
Name "Benchmark peer"
OutFile "$work/peer.exe"
InstallDir "C:\\qu_peer"
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r /x payload.manifest "$payload/*.*"
  ${uninstall_section:+WriteUninstaller "\$INSTDIR\\$peer_uninstaller"}
SectionEnd
$uninstall_section
NSI
  makensis -V2 "$work/peer.nsi"

  printf 'Payload: %s files, %s MiB; setup program %s KiB, NSIS installer %s KiB\n' \
    "$(find "$payload" -type f ! -name payload.manifest | wc -l)" \
    "$(du -sm --exclude=payload.manifest "$payload" | cut -f1)" \
    "$(($(stat -c %s "$ours") / 1024))" "$(($(stat -c %s "$work/peer.exe") / 1024))"

  local timer=$build/bench/install_timer.exe
  # The two sides take turns, one run each, so that a machine whose speed
  # drifts (a shared one) weighs on both alike; each pair's ratio is printed.
  echo "$runs runs a side, taking turns: the NSIS installer (the whole run, silent), then the setup program (quick"
  echo "installation, from the click on Install to the finish status)"
  local peer_out='' ours_out='' peer_run ours_run r
  for r in $(seq 1 "$runs"); do
    peer_run=$(wine "$timer" --program "${over[@]}" "${peer_remove[@]}" 1 'C:\qu_peer\run{n}' "$(winepath -w "$work/peer.exe")" /S '/D=C:\qu_peer\run{n}' | tr -d '\r' || true)
    echo "NSIS, turn $r:"
    echo "$peer_run"
    ours_run=$(wine "$timer" --wizard "${over[@]}" "${ours_remove[@]}" "$(winepath -w "$ours")" 1 | tr -d '\r' || true)
    echo "Setup program, turn $r:"
    echo "$ours_run"
    for label in run "${over[@]:+over}" "${ours_remove[@]:+removal}"; do
      [ -n "$label" ] || continue
      awk -v o="$(echo "$ours_run" | run_times "$label" | head -1)" -v p="$(echo "$peer_run" | run_times "$label" | head -1)" \
        -v r="$r" -v l="$label" 'BEGIN { if (o > 0 && p > 0) printf "turn %s, %s: ours/NSIS = %.2f\n", r, l, o / p }'
    done
    peer_out+=$peer_run$'\n'
    ours_out+=$ours_run$'\n'
  done

  local label peer_median ours_median
  for label in run "${over[@]:+over}" "${ours_remove[@]:+removal}"; do
    [ -n "$label" ] || continue
    peer_median=$(echo "$peer_out" | run_times "$label" | median) || { echo "the NSIS installer failed ($label)" >&2; exit 1; }
    ours_median=$(echo "$ours_out" | run_times "$label" | median) || { echo "the setup program failed ($label)" >&2; exit 1; }
    awk -v o="$ours_median" -v p="$peer_median" -v s="$size $unit" \
      -v what="$(case $label in run) echo "first installation" ;; over) echo "installed again over it" ;; *) echo "removal by its own uninstaller" ;; esac)" \
      'BEGIN { printf "%s, %s: ours %.2f s, NSIS %.2f s (medians): ours/NSIS = %.2f\n", s, what, o, p, o / p }'
  done
}

if [ "${1:-}" = --profile ]; then
  bash "$root/tools/build.sh" payload_bench
  . "$root/tools/wine-env.sh"
  qu_wine_env "$build/wineprefix" null
  trap qu_wine_stop EXIT
  qu_wine_ensure_prefix
  shift
  wine "$build/bench/payload_bench.exe" --profile "${@:-20}"
  exit
fi

if [ "${1:-}" = --against-nsis ]; then
  shift
  against_nsis "$@"
  exit
fi

if [ "${1:-}" = --files ]; then
  bash "$root/tools/build.sh" payload_bench
  . "$root/tools/wine-env.sh"
  qu_wine_env "$build/wineprefix" null
  trap qu_wine_stop EXIT
  qu_wine_ensure_prefix
  wine "$build/bench/payload_bench.exe" "$@"
  exit
fi

bash "$root/tools/build.sh" payload_bench setup
. "$root/tools/wine-env.sh"
qu_wine_env "$build/wineprefix" null
trap qu_wine_stop EXIT
qu_wine_ensure_prefix
wine "$build/bench/payload_bench.exe" "${1:-200}" "" "$(winepath -w "$build/InstallSawline6.05h.exe")"
