#!/usr/bin/env bash
# Draws docs/blender.png, the README's picture of the Blender add-on: builds
# the zip (scripts/blender-addon.sh) and runs blender/picture.py in a headless
# Blender with a temporary user profile (Cycles on the CPU, about a minute).
# Usage: scripts/blender-picture.sh [OUT.png] (default docs/blender.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-${root}/docs/blender.png}")"
zip="$(bash "${root}/scripts/blender-addon.sh" | tail -n 1)"
source "${root}/scripts/blender-profile.sh"
blender_profile
"${profile_env[@]}" blender --background --factory-startup --python-exit-code 1 \
  --python "${root}/blender/picture.py" -- "${zip}" "${out}"
echo "${out}"
