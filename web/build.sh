#!/usr/bin/env bash
# Builds the settings studio into build/studio: the npm packages (npm ci, when
# web/node_modules is missing or older than the lock file), the WebAssembly
# modules (build/wasm, Emscripten through CMake), then the page with its
# module and three.js beside it - everything the page loads, so it works
# offline.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f web/node_modules/.package-lock.json ] ||
  [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi

# Debian's Emscripten finds its JavaScript tools (acorn) there.
export NODE_PATH=/usr/share/nodejs
if [ ! -f build/wasm/build.ninja ]; then
  emcmake cmake -S web -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build/wasm

site=build/studio
rm -rf "${site}"
mkdir -p "${site}/vendor/three/addons/controls"
cp web/app/* build/wasm/studio.mjs build/wasm/studio.wasm "${site}/"
three=web/node_modules/three
cp "${three}/build/three.module.js" "${three}/build/three.core.js" "${three}/LICENSE" "${site}/vendor/three/"
cp "${three}/examples/jsm/controls/OrbitControls.js" "${site}/vendor/three/addons/controls/"
echo "studio built in ${site}"
