#!/usr/bin/env bash
# Builds the fuzzers of fuzz/ with clang on this machine (AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer) and runs each for a bounded time,
# starting from its seed corpus. Installs clang and its run-time libraries
# when they are missing (as root, like tools/setup.sh).
#   FUZZ_SECONDS    time per fuzzer (default 30)
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   FUZZ_JOBS       parallel build jobs (default 2)
# Fails when a fuzzer finds a fault; its input is left in the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-2}

have_fuzzer_runtime() {
  command -v clang++ >/dev/null 2>&1 &&
    compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null
}
if ! have_fuzzer_runtime; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

status=0
while read -r name; do
  [ -n "$name" ] || continue
  work="$build/run-$name"
  rm -rf "$work" && mkdir -p "$work/corpus"
  if [ -d "$root/fuzz/corpus/$name" ]; then cp "$root/fuzz/corpus/$name"/* "$work/corpus/" 2>/dev/null || true; fi
  echo "fuzzing $name for ${seconds}s"
  if (cd "$work" && "$build/$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 corpus \
        > "$work/log.txt" 2>&1); then
    grep -E '^stat::number_of_executed_units' "$work/log.txt" | sed "s/^/  $name: /" || true
  else
    echo "  $name FOUND A FAULT: see $work/log.txt and the crash-* file there"
    tail -n 30 "$work/log.txt"
    status=1
  fi
done < "$build/fuzzers.txt"
exit $status
