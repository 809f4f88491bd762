#!/usr/bin/env bash
# Draws docs/blender-panel.png, the picture of the add-on's settings panel:
# builds the zip (scripts/blender-addon.sh) and runs blender/panel_picture.py
# in Blender with its interface, on a virtual screen (Xvfb, Debian package
# xvfb: scripts/install-packages.sh blender), with a temporary user profile.
# Usage: scripts/blender-panel-picture.sh [OUT.png] (default docs/blender-panel.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-${root}/docs/blender-panel.png}")"
bash "${root}/scripts/install-packages.sh" blender
zip="$(bash "${root}/scripts/blender-addon.sh" | tail -n 1)"
source "${root}/scripts/blender-profile.sh"
blender_profile
# A file to open: Blender opened on a file shows no splash screen.
blender --background --factory-startup --python-expr \
  "import bpy; bpy.ops.wm.save_as_mainfile(filepath='${profile}/start.blend')" >/dev/null
"${profile_env[@]}" timeout --kill-after=10 300 xvfb-run -a -s "-screen 0 1280x860x24" \
  blender --factory-startup --enable-event-simulate --window-geometry 0 0 1280 860 \
  --python-exit-code 1 "${profile}/start.blend" \
  --python "${root}/blender/panel_picture.py" -- "${zip}" "${out}"
test -s "${out}"
echo "${out}"
