#!/usr/bin/env bash
# Breaks the promises the code makes, one at a time, and runs the tests
# that cover each: a promise whose patch no test notices is a hole in the
# tests. Run by hand (each patch costs a build), never in CI.
#
#   tools/mutants/run.sh [NAME...]     every patch, or the ones named
#
# Each tools/mutants/patches/NAME.patch is a small change of the product's
# code (a unified diff against HEAD) with a header of its own:
#   # promise: what the patch breaks
#   # build:   the targets its tests need
#   # test:    PROGRAM GTEST-FILTER   (a test program of the build, under Wine)
#   # test:    ctest REGEX            (CTest entries, such as the shell tests)
# (several test lines: all of them run; the patch is caught when one fails).
#
# The patches are applied to an export of HEAD (not the working tree) in
# MUTANTS_DIR (default: build-mutants beside the other build folders), one
# after the other, each on the clean sources; its build folder stays from
# run to run, so a patch costs the rebuild of what it touches (ccache keeps
# the rest). Before the first patch of a test set, that set runs once on the
# clean sources: a test that fails there judges nothing (MUTANTS_BASELINE=0
# skips that, when those tests were just run on HEAD).
#
# Each patch gets one line: caught, SURVIVED, DOES NOT APPLY (the code it
# changes moved: refresh the patch), DOES NOT BUILD, or NOT JUDGED (its
# tests fail without it). The exit status is 0 only when every patch was
# caught.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
patches=$root/tools/mutants/patches
work=${MUTANTS_DIR:-$root/build-mutants}
src=$work/src
build=$work/build
jobs=${JOBS:-2}
log=$work/logs
mkdir -p "$work" "$log"

names=()
if [ $# -gt 0 ]; then
  names=("$@")
else
  for p in "$patches"/*.patch; do names+=("$(basename "$p" .patch)"); done
fi

# The export of HEAD, brought up to date when HEAD moved: only the files
# that differ are written, so that the build redoes only what changed.
commit=$(git -C "$root" rev-parse HEAD)
if [ "$(cat "$src/.commit" 2>/dev/null)" != "$commit" ]; then
  rm -rf "$work/export" && mkdir -p "$work/export" "$src"
  git -C "$root" archive "$commit" | tar -x -m -C "$work/export" || { echo "cannot export HEAD" >&2; exit 2; }
  python3 - "$work/export" "$src" <<'PY' || { echo "cannot export HEAD" >&2; exit 2; }
import filecmp, os, shutil, sys
new, old = sys.argv[1], sys.argv[2]
for base, dirs, files in os.walk(new):
    for name in files:
        a = os.path.join(base, name)
        b = os.path.join(old, os.path.relpath(a, new))
        if not os.path.isfile(b) or not filecmp.cmp(a, b, shallow=False):
            os.makedirs(os.path.dirname(b), exist_ok=True)
            shutil.copyfile(a, b)
            shutil.copymode(a, b)
for base, dirs, files in os.walk(old):
    for name in files:
        b = os.path.join(base, name)
        relative = os.path.relpath(b, old)
        if relative != '.commit' and not os.path.exists(os.path.join(new, relative)):
            os.remove(b)
PY
  rm -rf "$work/export"
  echo "$commit" > "$src/.commit"
fi
export CCACHE_BASEDIR=$src
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache > "$log/configure.log" 2>&1 ||
    { tail -n 20 "$log/configure.log" >&2; exit 2; }
fi

# shellcheck source=../wine-env.sh
. "$src/tools/wine-env.sh"
qu_wine_env "$build/wineprefix" null
trap 'qu_wine_stop' EXIT
qu_wine_ensure_prefix
export QU_BUILD_DIR=$build

field() { sed -n "s/^# $2: *//p" "$1"; }

# The files a patch touches, put back as HEAD has them.
restore() {
  # shellcheck disable=SC2046
  git -C "$root" archive "$commit" -- $(sed -n 's#^+++ b/##p' "$1") | tar -x -m -C "$src"
}

build_targets() {  # build_targets LOG TARGET...
  local out=$1
  shift
  local args=()
  for t in "$@"; do args+=(--target "$t"); done
  cmake --build "$build" -j "$jobs" "${args[@]}" > "$out" 2>&1
}

run_tests() {  # run_tests PATCH LOG: 0 when every test line passed
  local patch=$1 out=$2 status=0 program filter
  : > "$out"
  while read -r program filter; do
    [ -n "$program" ] || continue
    if [ "$program" = ctest ]; then
      (cd "$build" && ctest --output-on-failure --timeout 1200 -R "$filter") >> "$out" 2>&1 || status=1
    else
      (cd "$build" && timeout 1800 wine "tests/$program.exe" --gtest_brief=1 "--gtest_filter=$filter") >> "$out" 2>&1 ||
        status=1
    fi
  done < <(field "$patch" test)
  return $status
}

declare -A baseline
survived=0
for name in "${names[@]}"; do
  patch=$patches/$name.patch
  start=$SECONDS
  if [ ! -f "$patch" ]; then
    printf '%-28s %s\n' "$name" 'NO SUCH PATCH'
    survived=$((survived + 1))
    continue
  fi
  read -r -a targets <<< "$(field "$patch" build | tr '\n' ' ')"
  key="${targets[*]}|$(field "$patch" test | tr '\n' ';')"
  if [ "${MUTANTS_BASELINE:-1}" = 0 ]; then
    baseline[$key]=passes
  elif [ -z "${baseline[$key]:-}" ]; then
    if build_targets "$log/$name.clean-build.log" "${targets[@]}" && run_tests "$patch" "$log/$name.clean-test.log"; then
      baseline[$key]=passes
    else
      baseline[$key]=fails
    fi
  fi
  if ! (cd "$src" && patch -p1 --dry-run --silent < "$patch") > "$log/$name.apply.log" 2>&1; then
    verdict='DOES NOT APPLY'
  elif [ "${baseline[$key]}" != passes ]; then
    verdict="NOT JUDGED (its tests fail without it: $log/$name.clean-*.log)"
  else
    (cd "$src" && patch -p1 --silent < "$patch") >> "$log/$name.apply.log" 2>&1
    if ! build_targets "$log/$name.build.log" "${targets[@]}"; then
      verdict='DOES NOT BUILD'
    elif run_tests "$patch" "$log/$name.test.log"; then
      verdict='SURVIVED'
    else
      verdict=caught
    fi
    restore "$patch"
  fi
  [ "$verdict" = caught ] || survived=$((survived + 1))
  line=$(printf '%-28s %-16s %4ds  %s' "$name" "$verdict" $((SECONDS - start)) "$(field "$patch" promise)")
  echo "$line"
done
# The build folder is left with HEAD's code.
echo
echo "mutants of $(git -C "$root" rev-parse --short "$commit"): ${#names[@]} patches, $((${#names[@]} - survived)) caught"
exit $((survived > 0))
