#!/usr/bin/env bash
# Builds the Blender add-on: installs the Debian packages the build needs and
# this machine lacks (scripts/install-packages.sh build), builds the plug-in,
# lumivex_mesh and lumivex-host for Linux (build/host, -O3, no tests) and, when
# the mingw-w64 cross compiler is there, lumivex.dll and lumivex_mesh.dll
# (build/blender-mingw), and writes build/host/lumivex_blender-VERSION.zip,
# which holds them all. Prints the zip's path as its last line.
# Usage: scripts/blender-addon.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "${root}"
source scripts/jobs.sh
log="$(mktemp)"
trap 'rm -f "${log}"' EXIT

# Runs a step with its output in a log, saying every 30 s how far it has got;
# on failure shows the log and says which step failed.
step() {
  local what="$1"
  shift
  if ! with_progress "${what}" "${log}" "$@"; then
    cat "${log}" >&2
    echo "blender-addon: ${what} failed (the reason is above)" >&2
    exit 1
  fi
}

echo "=== packages"
bash scripts/install-packages.sh build

windows_dir=""
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "=== build: lumivex.dll and lumivex_mesh.dll (build/blender-mingw)"
  step "configuring the Windows build" cmake --preset blender-mingw
  step "the Windows build" cmake --build --preset blender-mingw
  windows_dir="${root}/build/blender-mingw"
else
  echo "=== no Windows libraries (install g++-mingw-w64-x86-64 to add them)"
fi

echo "=== build: lumivex.so, lumivex_mesh.so, lumivex-host and the zip (build/host)"
step "configuring the build" cmake --preset host -DLUMIVEX_BLENDER_WINDOWS_DIR="${windows_dir}"
step "the build" cmake --build --preset host --target blender_addon lumivex-host
zip="$(ls -t build/host/lumivex_blender-*.zip | head -n 1)"
echo "${root}/${zip}"
