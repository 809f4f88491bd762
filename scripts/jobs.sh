# Sourced by every script that builds or tests: JOBS says how many compilers,
# tests and linters run at once (default: every core this process may use),
# and is handed on to CMake's builds (CMAKE_BUILD_PARALLEL_LEVEL) and CTest
# (CTEST_PARALLEL_LEVEL), so that one setting holds everywhere:
#   JOBS=2 bash scripts/test-all.sh
JOBS="${JOBS:-$(nproc)}"
if ! [[ "${JOBS}" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "JOBS must be a whole number from 1 to 9999, not '${JOBS}'" >&2
  exit 2
fi
export JOBS CMAKE_BUILD_PARALLEL_LEVEL="${JOBS}" CTEST_PARALLEL_LEVEL="${JOBS}"

# Runs a long step whose output goes to a log, and says every 30 seconds that
# it is still going and where it has got to (the log's last line), so that a
# build of several minutes is never silent (on standard error, so that a
# script's last line stays its answer). Returns the step's status.
# Usage: with_progress WHAT LOG COMMAND...
with_progress() {
  local what=$1 log=$2 started=${SECONDS} pid
  shift 2
  "$@" >"${log}" 2>&1 &
  pid=$!
  while ! wait_a_while "${pid}" 30; do
    printf '    ... %s: %d s, at: %s\n' "${what}" $((SECONDS - started)) \
      "$(tail -n 1 "${log}" | cut -c 1-80)" >&2
  done
  wait "${pid}"
}

# True once process pid has ended, false after seconds if it still runs.
wait_a_while() {
  local pid=$1 left=$2
  while [ "${left}" -gt 0 ]; do
    kill -0 "${pid}" 2>/dev/null || return 0
    sleep 1
    left=$((left - 1))
  done
  ! kill -0 "${pid}" 2>/dev/null
}
