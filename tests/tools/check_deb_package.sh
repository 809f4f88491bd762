#!/usr/bin/env bash
# The Debian package as its users meet it. Builds it (scripts/package-deb.sh),
# holds it to lintian (no error, no warning), unpacks it and checks the layout,
# the control fields, the installed pkg-config and CMake files (they must name
# the installed paths), the manual page (every option of --help, no warning
# when rendered) and the bash completion.
#
# With CI=true (or LUMIVEX_DEB_INSTALL=1), as root on a machine that may be
# changed, it also installs the package with apt-get, uses it as a person would
# (--version, a picture from an installed example with no --plugin, man -w,
# Tab completion, a C host built with pkg-config's flags) and then removes and
# purges it, checking that nothing of it is left.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "check_deb_package: $*" >&2
  exit 1
}
scratch=$(mktemp -d)
cleanup() { rm -rf "${scratch}"; }
trap cleanup EXIT

package=$(bash scripts/package-deb.sh | tail -n 1)
version=$(dpkg-deb --field "${package}" Version)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/${triplet}
plugin=${libdir}/lumivex/lumivex.so
doc=/usr/share/doc/lumivex
echo "package: ${package} (version ${version})"
[ "$(basename "${package}")" = "lumivex_${version}_amd64.deb" ] || fail "named $(basename "${package}")"

echo "--- lintian"
lintian --fail-on error,warning --display-info "${package}" || fail "lintian reports errors or warnings"

echo "--- control fields"
for field in Package Version Architecture Maintainer Installed-Size Depends Section Priority \
  Description; do
  [ -n "$(dpkg-deb --field "${package}" "${field}")" ] || fail "no ${field} field"
done
depends=$(dpkg-deb --field "${package}" Depends)
for library in libc6 libstdc++6; do
  [[ ${depends} == *"${library} (>= "* ]] || fail "Depends lacks ${library}: ${depends}"
done
[ "$(dpkg-deb --field "${package}" Description | wc -l)" -ge 4 ] || fail "no long description"

echo "--- layout"
root=${scratch}/root
dpkg-deb -x "${package}" "${root}"
listing=$(dpkg-deb --contents "${package}")
# path and mode of every file the package must hold
wanted="usr/bin/lumivex-host 755
${plugin#/} 644
usr/include/lumivex/plugin.h 644
${libdir#/}/pkgconfig/lumivex.pc 644
${libdir#/}/cmake/lumivex/lumivexConfig.cmake 644
${libdir#/}/cmake/lumivex/lumivexConfigVersion.cmake 644
${libdir#/}/cmake/lumivex/lumivexTargets.cmake 644
usr/share/man/man1/lumivex-host.1.gz 644
usr/share/bash-completion/completions/lumivex-host 644
${doc#/}/README.md 644
${doc#/}/copyright 644
${doc#/}/changelog.gz 644
${doc#/}/examples/shape.ini 644
${doc#/}/examples/host.c 644
${doc#/}/examples/preset-6-twisted.ini 644
${doc#/}/gallery/preset-6-twisted.ini 644
${doc#/}/gallery/preset-6-twisted.png 644"
while read -r file mode; do
  [ -f "${root}/${file}" ] || fail "the package lacks /${file}"
  [ "$(stat -c %a "${root}/${file}")" = "${mode}" ] || fail "/${file} has mode $(stat -c %a "${root}/${file}")"
done <<<"${wanted}"
# Every link of the installed README leads to a file the package holds.
readme=${root}/${doc#/}/README.md
while read -r target; do
  [ -e "$(dirname "${readme}")/${target%%#*}" ] || fail "the installed README links ${target}, which the package lacks"
done < <(grep -o -E '\]\([^)#][^)]*\)' "${readme}" | sed -E 's/^\]\((.*)\)$/\1/' | grep -v '://')
# Everything under /usr, owned by root, nothing writable but by its owner.
if grep -v -E '^[-dl]r[-w][-x]r-[-x]r-[-x] root/root .* \./(usr/.*)?$' <<<"${listing}"; then
  fail "the lines above are outside /usr, not root's or writable by others"
fi
for binary in usr/bin/lumivex-host "${plugin#/}"; do
  if readelf --section-headers "${root}/${binary}" | grep -q -E '\.symtab|\.debug_|\.comment'; then
    fail "/${binary} is not stripped"
  fi
done
if readelf --dynamic "${root}/${plugin}" | grep -q SONAME; then
  fail "the plug-in has a SONAME: it is a module to load, not a library to link"
fi
# The unpacked tree is the installed one moved: its lumivex-host finds its own plug-in.
found=$("${root}/usr/bin/lumivex-host" --version | sed -n 's/^plug-in: *//p')
[ "${found}" = "${root}${plugin}" ] || fail "the unpacked lumivex-host loads ${found:-no plug-in}"

echo "--- copyright and changelog"
copyright=${root}${doc}/copyright
head -n 1 "${copyright}" | grep -q -x 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable (DEP-5)"
for part in 'Files: stb/stb_image_write.h' 'Files: CLI/*' 'Files: nlohmann/*' \
  'License: BSD-3-clause' 'License: Expat'; do
  grep -q -x -F "${part}" "${copyright}" || fail "the copyright file lacks \"${part}\""
done
changelog=${root}${doc}/changelog.gz
# gzip -9n: no file name (flag 0x08) and no time stamp in the header.
header=$(od -A n -t x1 -N 8 "${changelog}" | tr -d ' \n')
if [ "${header:6:2}" != "00" ] || [ "${header:8:8}" != "00000000" ]; then
  fail "changelog.gz has a name or a time stamp: ${header}"
fi
[ "$(zcat "${changelog}" | dpkg-parsechangelog -l - -S Version)" = "${version}" ] ||
  fail "the changelog's first entry is not ${version}"

echo "--- the installed pkg-config and CMake files name the installed paths"
pc() { PKG_CONFIG_PATH=${root}${libdir}/pkgconfig pkg-config "$@" lumivex; }
[ "$(pc --variable=plugin)" = "${plugin}" ] || fail "lumivex.pc names the plug-in $(pc --variable=plugin)"
[ "$(pc --variable=includedir)" = /usr/include ] || fail "lumivex.pc names $(pc --variable=includedir)"
[ "$(pc --modversion)" = "${version}" ] || fail "lumivex.pc has version $(pc --modversion)"
[ -z "$(pc --cflags)" ] || fail "pkg-config --cflags gives \"$(pc --cflags)\" for a header in /usr/include"
# A project finds the package: its paths are the installed ones under the root.
cmake_paths() { # $1: where the project looks for the package
  mkdir -p "${scratch}/find"
  cat >"${scratch}/find/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(find_lumivex C) # C: the multiarch folders are searched
find_package(lumivex 1.1 CONFIG REQUIRED)
get_target_property(plugin lumivex::plugin LOCATION)
get_target_property(include lumivex::headers INTERFACE_INCLUDE_DIRECTORIES)
file(WRITE ${CMAKE_BINARY_DIR}/paths.txt "${plugin} ${include} ${lumivex_VERSION}")
EOF
  rm -rf "${scratch}/find/build"
  cmake -S "${scratch}/find" -B "${scratch}/find/build" "$@" >/dev/null
  cat "${scratch}/find/build/paths.txt"
}
found=$(cmake_paths -DCMAKE_PREFIX_PATH="${root}/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF)
[ "${found}" = "${root}${plugin} ${root}/usr/include ${version}" ] || fail "find_package gives ${found}"

echo "--- manual page"
page=${root}/usr/share/man/man1/lumivex-host.1.gz
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "${page}" 2>&1 >/dev/null)
[ -z "${warnings}" ] || fail "man warns about the page: ${warnings}"
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "${page}" 2>/dev/null)
for option in $("${root}/usr/bin/lumivex-host" --help | grep -o -E -- '--[a-z-]+' | sort -u); do
  # an entry of its own: the option, and its argument, alone on a line
  grep -q -E -- "^ +(-h, )?${option}( [A-Z.]+)?$" <<<"${text}" ||
    fail "the manual page has no entry for ${option}"
done
for part in NAME SYNOPSIS OPTIONS SETTINGS "EXIT STATUS" FILES EXAMPLES PanelType PanelDimension \
  PanelCount PanelHeight PanelTwisted "from 16 to 8192" "Accepted: 0 to 3" "${plugin}"; do
  grep -q -F -- "${part}" <<<"${text}" || fail "the manual page does not say \"${part}\""
done

echo "--- bash completion"
# complete WORD... : what Tab offers for the last word, one a line, sorted.
complete_line() {
  # shellcheck disable=SC2016 # expanded by the inner bash
  bash -c '
    source /usr/share/bash-completion/bash_completion
    if [ -n "${COMPLETION}" ]; then
      source "${COMPLETION}"
    else
      _completion_loader lumivex-host # as bash does on the first Tab
    fi
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    function=$(complete -p lumivex-host | sed -E "s/.*-F ([^ ]+) .*/\1/")
    "${function}" lumivex-host "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' _ "$@"
}
check_completion() { # COMPLETION (a file, or empty for the installed one)
  local files=${scratch}/files
  mkdir -p "${files}/folder"
  touch "${files}"/{a.obj,a.ply,a.stl,a.3mf,a.glb,a.png,a.json,a.ini,a.so,a.txt}
  local cases="--p|--plugin --ply --png --print-size
--th|--thickness
--thickness x|0.8 1.2 1.6 2
--print-size 1|120 150
--3mf x|a.3mf folder
--ver|--version
--obj x|a.obj folder
--ply x|a.ply folder
--stl x|a.stl folder
--glb x|a.glb folder
--png x|a.png folder
--json x|a.json folder
--plugin x|a.so folder
x|a.ini folder
--png a.png x|a.ini folder"
  while IFS='|' read -r words expected; do
    read -r -a args <<<"${words}"
    [ "${args[-1]}" = x ] && args[-1]=""
    got=$(cd "${files}" && COMPLETION=$1 PATH=${2:+$2:}${PATH} complete_line lumivex-host "${args[@]}" | tr '\n' ' ')
    [ "${got}" = "${expected} " ] || fail "lumivex-host ${words}<Tab> gives \"${got}\", not \"${expected}\""
  done <<<"${cases}"
}
check_completion "${root}/usr/share/bash-completion/completions/lumivex-host" "${root}/usr/bin"

if [ "${CI:-}" != true ] && [ "${LUMIVEX_DEB_INSTALL:-}" != 1 ]; then
  echo "the package passed; installing it is left to CI (or LUMIVEX_DEB_INSTALL=1, as root)"
  exit 0
fi

echo "--- install with apt-get, use, remove"
[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
files=$(dpkg-deb --contents "${package}" | sed -E 's/.* \.(\/.*)$/\1/; s/\/$//' | grep -v '^$')
existed=$(while read -r path; do [ -e "${path}" ] && echo "${path}"; done <<<"${files}" || true)
removed=0
remove() {
  if [ ${removed} -eq 0 ]; then
    removed=1
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 lumivex >/dev/null
    # Purged only if removing left something (the package has no conffiles).
    if dpkg-query -W lumivex >/dev/null 2>&1; then
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 lumivex >/dev/null
    fi
  fi
}
trap 'remove; cleanup' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends "${package}"

out=$(lumivex-host --version) || fail "lumivex-host --version failed"
echo "${out}"
grep -q -x "lumivex-host ${version}" <<<"${out}" || fail "--version gives no version line"
grep -q -x "plug-in: *${plugin}" <<<"${out}" || fail "--version does not load ${plugin}"
(cd "${scratch}" && lumivex-host "${doc}/examples/shape.ini" --png shape.png) || fail "the example does not run"
[ "$(head -c 8 "${scratch}/shape.png" | od -A n -t x1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "shape.png is not a PNG"
[ "$(man -w lumivex-host)" = /usr/share/man/man1/lumivex-host.1.gz ] || fail "man -w gives $(man -w lumivex-host)"
check_completion "" ""
read -r -a cflags <<<"$(pkg-config --cflags lumivex)"
read -r -a libs <<<"$(pkg-config --libs lumivex)"
cc -std=c11 -Wall -Wextra -pedantic -Werror "${cflags[@]}" "${doc}/examples/host.c" -o "${scratch}/host" "${libs[@]}"
out=$("${scratch}/host" "$(pkg-config --variable=plugin lumivex)" "${doc}/examples/shape.ini")
if ! grep -q -x "display name: Lumivex,7" <<<"${out}" || ! grep -q "^units: 3, " <<<"${out}"; then
  fail "the C host built with pkg-config printed: ${out}"
fi
found=$(cmake_paths)
[ "${found}" = "${plugin} /usr/include ${version}" ] || fail "the installed find_package gives ${found}"

listed=$(dpkg -L lumivex | grep -v -x "/\.")
remove
left=$(while read -r path; do
  grep -q -x -F "${path}" <<<"${existed}" || [ ! -e "${path}" ] || echo "${path}"
done <<<"${listed}")
[ -z "${left}" ] || fail "apt-get remove and purge left: ${left}"
echo "installed, used, removed: nothing left"
