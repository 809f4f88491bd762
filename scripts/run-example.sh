#!/usr/bin/env bash
# The main job: installs the Debian packages the build needs and this machine
# lacks, builds the plug-in and lumivex-host (build/host: no tests), then runs
# the host on an example settings file, writing shape.png and shape.obj here.
# Usage: scripts/run-example.sh [SETTINGS.ini] (default: examples/shape.ini)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
settings="${1:-${root}/examples/shape.ini}"
source "${root}/scripts/jobs.sh"

echo "=== packages"
bash "${root}/scripts/install-packages.sh" build

echo "=== configure (build/host)"
log="$(mktemp)"
trap 'rm -f "${log}"' EXIT
if ! (cd "${root}" && cmake --preset host >"${log}" 2>&1); then
  cat "${log}"
  echo "run-example: configuring the build failed (the reason is above)" >&2
  exit 1
fi

echo "=== build: the plug-in and lumivex-host"
if ! (cd "${root}" && cmake --build --preset host --target lumivex lumivex-host); then
  echo "run-example: the build failed (the compiler's error is above)" >&2
  exit 1
fi

echo "=== run: lumivex-host ${settings}"
"${root}/build/host/lumivex-host" "${settings}" --png shape.png --obj shape.obj --explain
