#!/usr/bin/env bash
# Builds the Windows release, build/windows/lumivex-<version>-win64.zip, and
# prints its path as the last line: lumivex.dll and lumivex-host.exe cross-
# compiled with Debian's mingw-w64 (the windows preset: -O3, no tests; the mingw workflow preset
# builds and tests the same under Wine), the header, the example settings, the
# Windows C host, the gallery, README.txt and LICENSE.txt. Installs the
# packages the cross build needs and this machine lacks first.
# Usage: scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

bash scripts/install-packages.sh windows
log="$(mktemp)"
trap 'rm -f "${log}"' EXIT
if ! cmake --preset windows >"${log}" 2>&1; then
  cat "${log}" >&2
  echo "package-windows: configuring the Windows build failed (the reason is above)" >&2
  exit 1
fi
if ! with_progress "building lumivex.dll and lumivex-host.exe" "${log}" \
  cmake --build --preset windows; then
  cat "${log}" >&2
  echo "package-windows: the Windows build failed (the reason is above)" >&2
  exit 1
fi
(cd build/windows && cpack -G ZIP >"${log}" 2>&1) || {
  cat "${log}" >&2
  echo "package-windows: cpack failed (the reason is above)" >&2
  exit 1
}
ls -t "${PWD}"/build/windows/lumivex-*-win64.zip | head -n 1
