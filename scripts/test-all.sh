#!/usr/bin/env bash
# Builds and tests every leg: GCC at -O2 and -O0, Clang at -O3. Each leg runs
# the whole suite, including the kept record digests, so the same bits must
# come out of every build. Warnings are errors in all of them. Then checks
# formatting and runs clang-tidy over the library.
set -euo pipefail
cd "$(dirname "$0")/.."

legs=(gcc gcc-O0 clang-O3)
for leg in "${legs[@]}"; do
  echo "=== leg: ${leg}"
  cmake --workflow --preset "${leg}"
done

echo "=== lint: clang-format, clang-tidy"
mapfile -t sources < <(git ls-files -co --exclude-standard '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
mapfile -t library < <(git ls-files -co --exclude-standard 'geometry/*.cpp' 'platform/*.cpp' 'plugin/*.cpp' 'host/*.cpp')
if ! tidy=$(clang-tidy --quiet -p build/gcc --warnings-as-errors='*' \
  --header-filter='(geometry|platform|plugin|include|host)/' "${library[@]}" 2>&1); then
  echo "${tidy}" | grep -v -E '^[0-9]+ warnings generated\.$|^Suppressed [0-9]+ warnings'
  exit 1
fi

echo "=== all legs passed: ${legs[*]} and lint"
