#!/usr/bin/env bash
# The main job: builds the plug-in and lumivex-host (no tests), then runs the
# host on an example settings file, writing shape.png and shape.obj here.
# Usage: scripts/run-example.sh [SETTINGS.ini] (default: examples/shape.ini)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
settings="${1:-${root}/examples/shape.ini}"

(cd "${root}" && cmake --preset gcc >/dev/null && cmake --build --preset gcc --target lumivex lumivex-host >/dev/null)
"${root}/build/gcc/lumivex-host" "${settings}" --png shape.png --obj shape.obj --explain
