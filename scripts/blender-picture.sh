#!/usr/bin/env bash
# Draws docs/blender.png, the README's picture of the Blender add-on: builds
# the zip (scripts/blender-addon.sh) and runs blender/picture.py in a headless
# Blender with a temporary user profile (Cycles on the CPU, about a minute).
# Usage: scripts/blender-picture.sh [OUT.png] (default docs/blender.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-${root}/docs/blender.png}")"
zip="$(bash "${root}/scripts/blender-addon.sh" | tail -n 1)"
profile="$(mktemp -d "${TMPDIR:-/tmp}/lumivex-blender-profile.XXXXXX")"
trap 'rm -rf "${profile}"' EXIT
mkdir -p "${profile}/config" "${profile}/scripts"
BLENDER_USER_CONFIG="${profile}/config" BLENDER_USER_SCRIPTS="${profile}/scripts" \
  blender --background --factory-startup --python-exit-code 1 \
  --python "${root}/blender/picture.py" -- "${zip}" "${out}"
echo "${out}"
