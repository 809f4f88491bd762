#!/usr/bin/env bash
# Installs the Debian packages the tests need and this machine lacks, then
# builds and tests every leg, warnings as errors; each leg runs:
#   gcc-full    GCC -O3, the shipped build: every test, the slow ones too (the
#               slicers and the other outside judges of the exports, the
#               largest picture)
#   gcc-asan    GCC with AddressSanitizer and UndefinedBehaviorSanitizer: every
#               test but those labelled slow (their outside tools judge files
#               that the other tests also make, under the sanitizers)
#   mingw       the Windows DLL and lumivex-host.exe under Wine: the Windows
#               tests (docs/windows.md lists them)
#   clang-tsan  Clang with ThreadSanitizer: the plug-in and its own tests,
#               among them runs that overlap on many threads
#   gcc-O2, gcc-O0, clang-O3
#               the plug-in and its own tests: the kept record digests, runs
#               through the loader, the exports, the C host, the installed
#               tree: the same bits from every build
# Then the Debian package (lintian, its layout; in CI installed, used and
# removed), the settings studio (its WebAssembly module against the kept
# digests and the native host, its page in Chromium), the Blender add-on in a
# headless Blender, every shell command the README shows (in a clean clone),
# each libFuzzer target for LUMIVEX_FUZZ_SECONDS (default 30) over its seeds,
# the benchmark once, clang-format and clang-tidy. JOBS (scripts/jobs.sh) sets
# how many things run at once.
#
# Every stage prints the time since the start and the processor time spent:
# the run must fit in an hour on a machine of 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

started=${SECONDS}
# "=== [m:ss, cpu m:ss] what": a stage begins, this long after the start, and
# with this much processor time spent by then (every core's, user and
# system): the second figure over the number of cores is what the stages
# before it would take on a machine with that many.
stage() {
  local spent=$((SECONDS - started)) cpu
  cpu_seconds
  cpu=${cpu_spent}
  printf '=== [%d:%02d, cpu %d:%02d] %s\n' $((spent / 60)) $((spent % 60)) \
    $((cpu / 60)) $((cpu % 60)) "$*"
}
# cpu_spent: processor seconds spent by this script's finished children so
# far. times must run in this shell, not in a subshell (whose children would
# be none), so the answer comes back in a variable.
cpu_seconds() {
  local record
  record=$(mktemp)
  times >"${record}" # the last line: the children's user and system time, "XmY.YYYs XmY.YYYs"
  cpu_spent=$(tail -n 1 "${record}" |
    awk '{ n = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); n += p[1] * 60 + p[2] } printf "%d", n }')
  rm -f "${record}"
}

stage "packages"
bash scripts/install-packages.sh test studio deb blender

# A compiler cache for this run: the packaging stages and the README's
# commands (in a clean clone) build again much of what the legs built with
# the same flags, and take those objects instead. Paths are hashed relative
# to where the compiler runs, so the clone's builds match this checkout's.
export CCACHE_DIR="${PWD}/build/ccache" CCACHE_BASEDIR=/ CCACHE_NOHASHDIR=true
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

legs=(gcc-full gcc-O2 gcc-O0 clang-O3 gcc-asan clang-tsan)
for leg in "${legs[@]}"; do
  stage "leg: ${leg}"
  cmake --workflow --preset "${leg}"
done
passed=("${legs[@]}")

# A stage that needs tools a developer's machine may lack: run_NAME runs when
# have_NAME finds them; otherwise CI fails (it must run every stage), and
# elsewhere the stage is skipped with a word on what to install (NEEDS).
# Usage: tool_stage NAME NEEDS
tool_stage() {
  local name=$1 needs=$2
  if "have_${name}"; then
    "run_${name}"
    passed+=("${name}")
  elif [ "${CI:-}" = "true" ]; then
    echo "the ${name} stage needs ${needs}, and CI must run it"
    exit 1
  else
    stage "${name} SKIPPED (install ${needs} to run it)"
  fi
}

# The Windows leg: the DLL built with mingw-w64 and tested under Wine, its
# records held against the gcc leg's.
have_mingw() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    { [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || command -v wine >/dev/null; }
}
run_mingw() {
  stage "leg: mingw (Windows x64 DLL under Wine)"
  cmake --workflow --preset mingw
}
tool_stage mingw "g++-mingw-w64-x86-64 and wine64"

# The Debian package: built, judged by lintian, unpacked and checked; in CI
# (as root on a throw-away machine) also installed, used and removed.
have_deb() { command -v dpkg-deb >/dev/null && command -v lintian >/dev/null; }
run_deb() {
  stage "deb: the Debian package, lintian, its layout (in CI: installed, used, removed)"
  bash tests/tools/check_deb_package.sh
}
tool_stage deb "dpkg-dev and lintian (bash scripts/install-packages.sh deb)"

# The settings studio: the plug-in's code in WebAssembly, its records held
# against the kept digests and its files against the gcc leg's lumivex-host,
# and the page in Chromium. (npm comes with Node.js, not from the package
# groups.)
have_studio() { command -v emcc >/dev/null && [ -x /usr/bin/chromium ] && command -v npm >/dev/null; }
run_studio() {
  stage "studio: build the WebAssembly module and the page"
  bash web/build.sh
  stage "studio: the module under Node, the page in Chromium"
  (cd web && npm test)
}
tool_stage studio "emscripten, chromium and Node.js 20 with npm"

# The Blender add-on in a headless Blender, its shapes held against
# lumivex-host's.
have_blender() { command -v blender >/dev/null; }
run_blender() {
  stage "blender: the add-on in Blender, headless"
  bash scripts/blender-test.sh
}
tool_stage blender "blender (bash scripts/install-packages.sh blender)"

# Every shell command the README shows, as written, in a clean clone of the
# last commit after the main job.
stage "readme: every command the README shows, in a clean clone"
bash tests/tools/check_readme_commands.sh
passed+=(readme)

stage "fuzz: build the targets"
cmake --preset clang-fuzz >/dev/null
cmake --build --preset clang-fuzz
findings=build/clang-fuzz/findings
mkdir -p "${findings}"
for target in fuzz_settings_lookup fuzz_plugin_exec; do
  stage "fuzz: ${target} for ${LUMIVEX_FUZZ_SECONDS:=30} s"
  work=$(mktemp -d)
  # New inputs go to a scratch corpus; the kept seeds are only read. Any crash,
  # abort, sanitizer report, leak or time-out ends the run with a non-zero status
  # and leaves the input in build/clang-fuzz/findings (make it a test).
  if ! "build/clang-fuzz/tests/fuzz/${target}" -max_total_time="${LUMIVEX_FUZZ_SECONDS}" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="${findings}/${target}-" \
    "${work}" tests/fuzz/seeds >"${work}.log" 2>&1; then
    tail -n 40 "${work}.log"
    echo "fuzz target ${target} found a failure; the input is in ${findings}"
    exit 1
  fi
  echo "${target}: $(grep -E '^Done' "${work}.log")"
  rm -rf "${work}" "${work}.log"
done

stage "bench: build and run once"
cmake --preset bench >/dev/null
cmake --build --preset bench
build/bench/bench/bench_plugin_run --benchmark_min_time=0.01 >/dev/null

mapfile -t sources < <(git ls-files -co --exclude-standard '*.cpp' '*.h')
stage "lint: clang-format, ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

mapfile -t library < <(git ls-files -co --exclude-standard 'geometry/*.cpp' 'platform/*.cpp' 'plugin/*.cpp' 'shape/*.cpp' 'host/*.cpp')
stage "lint: clang-tidy, ${#library[@]} files, ${JOBS} at a time"
# One file: "clang-tidy: FILE" when clean, its findings and "FAILED" otherwise.
tidy_one() {
  local findings
  if findings=$(clang-tidy --quiet -p build/gcc --extra-arg=-Wno-unknown-warning-option \
    --warnings-as-errors='*' --header-filter='(geometry|platform|plugin|include|shape|host)/' "$1" 2>&1); then
    printf '  clang-tidy: %s\n' "$1"
  else
    printf '%s\n  clang-tidy FAILED: %s\n' \
      "$(echo "${findings}" | grep -v -E '^[0-9]+ warnings generated\.$|^Suppressed [0-9]+ warnings')" "$1"
    return 1
  fi
}
export -f tidy_one
if ! printf '%s\0' "${library[@]}" | xargs -0 -n 1 -P "${JOBS}" bash -c 'tidy_one "$1"' _; then
  echo "clang-tidy found the problems above"
  exit 1
fi

passed+=(fuzz bench lint)
stage "all passed: ${passed[*]}"
