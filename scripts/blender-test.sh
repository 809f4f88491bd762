#!/usr/bin/env bash
# The Blender add-on's test: builds the zip (scripts/blender-addon.sh), then
# runs tests/blender/test_addon.py, then test_live.py, each in a headless
# Blender with a fresh temporary user profile, so that the zip is installed
# as a person installs it with nothing else present, and holds every shape
# against build/host/lumivex-host. Twice: in Debian 12's Blender 3.4, which
# installs the zip from its bl_info (Install Add-on), and in Debian trixie's
# Blender 4.3 (the chroot of scripts/trixie-tools.sh, made when missing:
# that needs root), which first validates the zip as an extension and
# installs it as one (`blender --command extension install-file`). Then the
# Python package's test (scripts/python-test.sh).
# Usage: scripts/blender-test.sh
# LUMIVEX_BLENDER_TRIXIE=0 leaves the Blender 4.3 run out (a machine
# without root); CI never does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v blender >/dev/null; then
  echo "blender-test: Blender is not installed (scripts/install-packages.sh blender)" >&2
  exit 1
fi
zip="$(bash "${root}/scripts/blender-addon.sh" | tail -n 1)"
version="$(basename "${zip}" .zip)"
version="${version#lumivex_blender-}"
host="${root}/build/host/lumivex-host"
source "${root}/scripts/blender-profile.sh"

# Runs both tests in one Blender: "$@" is how to start it (a command and
# its arguments before blender's), then the add-on's module name.
run_tests() {
  local module="${*: -1}"
  local runner=("${@:1:$#-1}")
  for test in test_addon test_live; do
    echo "=== test: tests/blender/${test}.py, ${zip} in" \
      "$("${runner[@]}" blender --version | head -n 1), headless"
    blender_profile
    if [ "${module}" != lumivex_blender ]; then
      "${runner[@]}" "${profile_env[@]}" blender --command extension install-file \
        -r user_default -e "${zip}"
    fi
    "${runner[@]}" "${profile_env[@]}" timeout --kill-after=10 900 blender --background \
      --factory-startup --python-exit-code 1 --python "${root}/tests/blender/${test}.py" \
      -- "${zip}" "${host}" "${version}" "${module}"
  done
}

run_tests env lumivex_blender
if [ "${LUMIVEX_BLENDER_TRIXIE:-1}" != 0 ]; then
  trixie=(bash "${root}/scripts/trixie-tools.sh" run)
  echo "=== Debian trixie's Blender (scripts/trixie-tools.sh): $(bash "${root}/scripts/trixie-tools.sh" | tail -n 1)"
  echo "=== check: blender --command extension validate ${zip}"
  "${trixie[@]}" blender --command extension validate "${zip}"
  run_tests "${trixie[@]}" env bl_ext.user_default.lumivex
fi
bash "${root}/scripts/python-test.sh"
