#!/usr/bin/env bash
# Builds the lumivex Python package's Linux wheel, offline: installs the
# Debian packages the build needs and this machine lacks
# (scripts/install-packages.sh build), builds the plug-in and lumivex_mesh
# (build/host, -O3, no tests) and writes the wheel with python/make_wheel.py
# into build/host/python. Prints the wheel's path as its last line.
# Usage: scripts/python-wheel.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "${root}"
source scripts/jobs.sh
log="$(mktemp)"
trap 'rm -f "${log}"' EXIT

step() {
  local what="$1"
  shift
  if ! with_progress "${what}" "${log}" "$@"; then
    cat "${log}" >&2
    echo "python-wheel: ${what} failed (the reason is above)" >&2
    exit 1
  fi
}

echo "=== packages"
bash scripts/install-packages.sh build
echo "=== build: lumivex.so, lumivex_mesh.so and the wheel (build/host)"
step "configuring the build" cmake --preset host
step "the build" cmake --build --preset host --target python_wheel
ls -t "${root}"/build/host/python/lumivex-*-manylinux_*.whl | head -n 1
