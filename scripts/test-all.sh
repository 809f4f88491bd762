#!/usr/bin/env bash
# Installs the Debian packages the tests need and this machine lacks, then
# builds and tests every leg, warnings as errors; each leg runs:
#   gcc-asan    GCC with AddressSanitizer and UndefinedBehaviorSanitizer: every
#               test but those labelled slow or outside (their outside tools
#               judge files that gcc-full's tests also judge)
#   clang-tsan  Clang with ThreadSanitizer: the plug-in and the tests that
#               start threads, runs that overlap on many threads
#   gcc-O2, gcc-O0, clang-O3
#               the plug-in and the tests that show its bits: the kept record
#               digests, runs through the loader, the floating-point
#               environment, the exports: the same bits from every build
#   mingw       the Windows DLL and lumivex-host.exe under Wine: the Windows
#               tests (docs/windows.md lists them)
#   gcc-full    GCC -O3, the shipped build: every test, the slow ones too (the
#               slicers and the other outside judges of the exports, the
#               largest picture)
# Debian trixie's PrusaSlicer and Blender (scripts/trixie-tools.sh) are made
# in the background meanwhile, ready before gcc-full. Then the Debian package
# (lintian, its layout; in CI installed, used and removed), the settings
# studio (its WebAssembly module against the kept digests and the native
# host, its page in Chromium), the Blender add-on in a headless Blender, every
# shell command the README shows (in a clean clone; the tests gcc-full ran on
# the same commit are not run again there), each libFuzzer target for
# LUMIVEX_FUZZ_SECONDS (default 30) over its seeds, side by side, the
# benchmark once, clang-format and clang-tidy. JOBS (scripts/jobs.sh) sets how
# many things run at once.
#
# Every stage prints the time since the start and the processor time spent,
# and the run ends with each stage's own: the run must fit in an hour on a
# machine of 2 cores (docs/development.md).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

started=${SECONDS}
# Each stage's own time, for the table at the end: "wall cpu what".
stage_times=()
stage_name="" stage_wall=0 stage_cpu=0
# "=== [m:ss, cpu m:ss] what": a stage begins, this long after the start, and
# with this much processor time spent by then (every core's, user and
# system): the second figure over the number of cores is what the stages
# before it would take on a machine with that many.
stage() {
  local spent=$((SECONDS - started)) cpu
  cpu_seconds
  cpu=${cpu_spent}
  if [ -n "${stage_name}" ]; then
    stage_times+=("$((spent - stage_wall)) $((cpu - stage_cpu)) ${stage_name}")
  fi
  stage_name=$* stage_wall=${spent} stage_cpu=${cpu}
  printf '=== [%d:%02d, cpu %d:%02d] %s\n' $((spent / 60)) $((spent % 60)) \
    $((cpu / 60)) $((cpu % 60)) "$*"
}
# The table of the stages: each one's time and processor time, and the
# processor time over 2, what it would take on 2 cores kept busy.
stage_table() {
  local wall cpu what
  echo "=== each stage: wall m:ss, cpu m:ss, cpu/2 m:ss"
  for line in "${stage_times[@]}"; do
    read -r wall cpu what <<<"${line}"
    printf '  %3d:%02d %4d:%02d %4d:%02d  %s\n' $((wall / 60)) $((wall % 60)) $((cpu / 60)) \
      $((cpu % 60)) $((cpu / 120)) $((cpu / 2 % 60)) "${what}"
  done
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
bash scripts/install-packages.sh test studio deb blender trixie

# A compiler cache for this run: the packaging stages and the README's
# commands (in a clean clone) build again much of what the legs built with
# the same flags, and take those objects instead. Paths are hashed relative
# to where the compiler runs, so the clone's builds match this checkout's.
export CCACHE_DIR="${PWD}/build/ccache" CCACHE_BASEDIR=/ CCACHE_NOHASHDIR=true
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
# Emscripten runs its own clang through the cache too, so that the README's
# clean clone builds the studio's module from the studio stage's objects.
export EM_COMPILER_WRAPPER=ccache

# Debian trixie's PrusaSlicer and Blender, for gcc-full's tests and the
# Blender stage: made (a few minutes of downloads, once) in the background
# while the first legs build, its output in build/trixie-tools.log, and
# waited for before the legs that use it; its failure fails the run.
mkdir -p build
trixie_log=build/trixie-tools.log
trixie_pid=""
if [ -f "${LUMIVEX_TRIXIE:-/var/cache/lumivex/trixie}/.lumivex-tools" ] || [ "$(id -u)" -eq 0 ]; then
  stage "trixie: the chroot of Debian trixie's PrusaSlicer and Blender, in the background (${trixie_log})"
  setsid bash scripts/trixie-tools.sh >"${trixie_log}" 2>&1 &
  trixie_pid=$!
  # A run that stops early takes the chroot's making with it (a half-made
  # one is made again next time).
  trap '[ -z "${trixie_pid}" ] || kill -- "-${trixie_pid}" 2>/dev/null || true' EXIT
elif [ "${CI:-}" = "true" ]; then
  echo "the trixie stage needs root to make /var/cache/lumivex/trixie, and CI must run it"
  exit 1
else
  stage "trixie SKIPPED (making /var/cache/lumivex/trixie needs root: sudo bash scripts/trixie-tools.sh)"
fi
wait_for_trixie() {
  [ -n "${trixie_pid}" ] || return 0
  stage "trixie: waiting for the chroot"
  if ! wait "${trixie_pid}"; then
    tail -n 40 "${trixie_log}"
    echo "making the trixie chroot failed; its log is ${trixie_log}"
    exit 1
  fi
  trixie_pid=""
  echo "trixie: $(tail -n 1 "${trixie_log}")"
}

# The legs that need no trixie tool first, while the chroot is made.
legs=(gcc-asan clang-tsan gcc-O2 gcc-O0 clang-O3)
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

wait_for_trixie
stage "leg: gcc-full"
cmake --workflow --preset gcc-full
passed+=(gcc-full)
# The README's clean clone of the same commit leaves out the tests this leg ran.
export LUMIVEX_README_TESTED=gcc-full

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
fuzz_targets=(fuzz_settings_lookup fuzz_plugin_exec)
# One target: runs for LUMIVEX_FUZZ_SECONDS on one core; new inputs go to a
# scratch corpus, the kept seeds are only read. Any crash, abort, sanitizer
# report, leak or time-out ends it with a non-zero status and leaves the input
# in build/clang-fuzz/findings (make it a test).
fuzz_one() {
  local target=$1 work
  work=$(mktemp -d)
  if ! "build/clang-fuzz/tests/fuzz/${target}" -max_total_time="${LUMIVEX_FUZZ_SECONDS}" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="${findings}/${target}-" \
    "${work}" tests/fuzz/seeds >"${work}.log" 2>&1; then
    tail -n 40 "${work}.log"
    echo "fuzz target ${target} found a failure; the input is in ${findings}"
    rm -rf "${work}" "${work}.log"
    return 1
  fi
  echo "${target}: $(grep -E '^Done' "${work}.log")"
  rm -rf "${work}" "${work}.log"
}
# Each target is one process on one core: JOBS of them side by side.
stage "fuzz: ${fuzz_targets[*]} for ${LUMIVEX_FUZZ_SECONDS:=30} s each, ${JOBS} at a time"
export -f fuzz_one
export findings LUMIVEX_FUZZ_SECONDS
if ! printf '%s\0' "${fuzz_targets[@]}" | xargs -0 -n 1 -P "${JOBS}" bash -c 'fuzz_one "$1"' _; then
  exit 1
fi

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
stage_table
