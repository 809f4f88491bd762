#!/usr/bin/env bash
# Builds the settings studio into build/studio: the npm packages (npm ci, when
# web/node_modules is missing or older than the lock file), the WebAssembly
# modules (build/wasm, Emscripten through CMake), then the site: the page's
# code with three.js bundled and minified by esbuild, the module, and their
# compressed copies (web/tools/bundle.mjs) - everything the page loads, so it
# works offline. Each file of the site is written aside and renamed into
# place whole: the site may be rebuilt while it is served.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

if [ ! -f web/node_modules/.package-lock.json ] ||
  [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  # esbuild's install script is not run (package.json's allowScripts says so,
  # so npm does not end with a warning about it): the esbuild it installs
  # runs the platform's binary package without it.
  (cd web && npm ci --no-audit --no-fund)
fi

# Debian's Emscripten finds its JavaScript tools (acorn) there.
export NODE_PATH=/usr/share/nodejs
if [ ! -f build/wasm/build.ninja ]; then
  # Emscripten's compiler is a script of its own, no compiler a cache knows.
  env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER \
    emcmake cmake -S web -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build/wasm

node web/tools/bundle.mjs build/wasm build/studio
