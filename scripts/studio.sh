#!/usr/bin/env bash
# The settings studio: installs what this machine lacks (Debian's emscripten
# and the headers the build takes; the npm packages come with npm ci), builds
# the plug-in's own code in WebAssembly and the page into build/studio, and
# serves it on 127.0.0.1:PORT only until Ctrl+C.
# Usage: bash scripts/studio.sh [PORT]        (default 8765)
set -euo pipefail
cd "$(dirname "$0")/.."

port="${1:-8765}"
if ! [[ "${port}" =~ ^[0-9]+$ ]] || [ "${port}" -lt 1 ] || [ "${port}" -gt 65535 ]; then
  echo "usage: $0 [PORT] (a port from 1 to 65535; default 8765)" >&2
  exit 2
fi
for tool in node npm; do
  if ! command -v "${tool}" >/dev/null; then
    echo "$0: the studio needs Node.js 20 or later and npm; ${tool} is missing" >&2
    exit 1
  fi
done

bash scripts/install-packages.sh studio-page
bash web/build.sh
exec node web/serve.mjs "${port}" build/studio
