#!/usr/bin/env bash
# Installs the Debian packages a job needs and this machine lacks.
# Usage: scripts/install-packages.sh GROUP...
#   build   build the plug-in and lumivex-host (the main job)
#   test    everything scripts/test-all.sh needs: every compiler leg (and ccache,
#           which saves building twice what its stages share), the
#           Windows leg under Wine, fuzzing, the benchmark, lint, the installed
#           package's consumer (pkg-config), the glTF validator (Node.js
#           with npm, which fetches the validator from the npm registry) and
#           the print files' judges (python3, admesh, prusa-slicer, lib3mf's
#           reader, CuraEngine and the printer definitions of Debian's cura,
#           MeshLab's topology check under Xvfb)
#   studio  the settings studio's build and tests (scripts/test-all.sh runs
#           them beside test): Emscripten, and Chromium for the browser test
#   studio-page  what scripts/studio.sh needs to build and serve the page
#   deb     the Debian package (scripts/package-deb.sh) and its check: the
#           build, dpkg-dev, pandoc for the manual page, lintian, and what the
#           check uses (man-db, bash-completion, pkg-config, a C compiler)
#   windows the Windows release (scripts/package-windows.sh): the mingw-w64
#           cross compiler and the headers lumivex-host takes in
#   coverage a coverage build's report (gcovr), beside the build's packages
#   blender Blender, to run the add-on's test (scripts/blender-test.sh), and
#           numpy, which Blender's glTF importer and the lumivex Python package
#           need, venv for the package's test (scripts/python-test.sh)
#           (and Xvfb, the virtual screen scripts/blender-panel-picture.sh draws on)
#   trixie  mmdebstrap, which makes the chroot of Debian trixie's PrusaSlicer
#           and Blender (scripts/trixie-tools.sh)
# Prints what it installs, or that everything is there. Needs
# root (or sudo) only when something is missing.
set -euo pipefail

declare -A groups=(
  [build]="cmake ninja-build g++ libcli11-dev nlohmann-json3-dev libstb-dev"
  [test]="cmake ninja-build g++ clang libclang-rt-14-dev clang-format clang-tidy binutils ccache
          googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          libstb-dev libpng-dev assimp-utils libmpfr-dev g++-mingw-w64-x86-64 wine64 pkg-config
          nodejs python3 admesh prusa-slicer lib3mf-dev cura-engine cura meshlab xvfb"
  [studio]="emscripten chromium cmake ninja-build nlohmann-json3-dev"
  [studio-page]="emscripten cmake ninja-build nlohmann-json3-dev"
  [deb]="cmake ninja-build g++ gcc libcli11-dev nlohmann-json3-dev libstb-dev dpkg-dev pandoc
         lintian man-db bash-completion pkg-config binutils"
  [windows]="cmake ninja-build g++-mingw-w64-x86-64 libcli11-dev nlohmann-json3-dev libstb-dev"
  [coverage]="cmake ninja-build g++ googletest libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
              libstb-dev libpng-dev libmpfr-dev gcovr"
  [blender]="blender python3-numpy python3-venv xvfb"
  [trixie]="mmdebstrap"
)

if [ $# -eq 0 ]; then
  echo "usage: $0 GROUP... (groups: ${!groups[*]})" >&2
  exit 2
fi
wanted=()
for group in "$@"; do
  if [ -z "${groups[$group]+set}" ]; then
    echo "$0: no package group '$group' (groups: ${!groups[*]})" >&2
    exit 2
  fi
  read -r -a list <<<"$(echo ${groups[$group]})"
  wanted+=("${list[@]}")
done

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "packages for $*: all there"
  exit 0
fi

echo "packages for $*: installing ${missing[*]}"
run=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$0: these packages are missing and installing them needs root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  run=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -q
"${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
