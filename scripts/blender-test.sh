#!/usr/bin/env bash
# The Blender add-on's test: builds the zip (scripts/blender-addon.sh), then
# runs tests/blender/test_addon.py, then test_live.py, each in a headless Blender with a fresh temporary user
# profile, so that the zip is installed as a person installs it with nothing
# else present, and holds every shape against build/host/lumivex-host.
# Usage: scripts/blender-test.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v blender >/dev/null; then
  echo "blender-test: Blender is not installed (scripts/install-packages.sh blender)" >&2
  exit 1
fi
zip="$(bash "${root}/scripts/blender-addon.sh" | tail -n 1)"
version="$(basename "${zip}" .zip)"
version="${version#lumivex_blender-}"

source "${root}/scripts/blender-profile.sh"
for test in test_addon test_live; do
  echo "=== test: tests/blender/${test}.py, ${zip} in $(blender --version | head -n 1), headless"
  blender_profile
  "${profile_env[@]}" timeout --kill-after=10 900 blender --background --factory-startup --python-exit-code 1 \
    --python "${root}/tests/blender/${test}.py" -- "${zip}" "${root}/build/host/lumivex-host" "${version}"
done
