#!/usr/bin/env bash
# Builds the Debian package of Lumivex, build/lumivex_<version>_amd64.deb, and
# prints its path as the last line. The version is the project's (CMake's
# project(VERSION), from include/lumivex/plugin.h); packaging/debian/changelog
# must start with it.
#
# A release build with Debian's hardening flags (the deb preset, build/deb) is installed with
# the prefix /usr into a staging tree (build/deb-package/debian/lumivex)
# and stripped; the Debian
# parts are added (copyright, changelog.gz); dpkg-shlibdeps computes the
# dependencies from what the binaries link, dpkg-gencontrol writes the control
# file from packaging/debian/control; dpkg-deb packs the tree with root as the
# owner of every file. Needs cmake, ninja-build, g++, the build's libraries,
# dpkg-dev and pandoc (scripts/install-packages.sh deb).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
umask 022

root=${PWD}
build=${root}/build/deb
work=${root}/build/deb-package # dpkg-shlibdeps and dpkg-gencontrol work from its debian/
stage=${work}/debian/lumivex
for tool in cmake ninja g++ strip dpkg-deb dpkg-shlibdeps dpkg-gencontrol pandoc gzip; do
  if ! command -v "${tool}" >/dev/null; then
    echo "$0: ${tool} is missing (bash scripts/install-packages.sh deb)" >&2
    exit 1
  fi
done

# Debian's hardening flags (stack protector, fortified functions, read-only
# relocations bound at start-up), which the deb preset takes from the
# environment; CMake's Release flags (-O3) come after them, -ffp-contract=off
# after those, so every record keeps its bits.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake --preset deb >/dev/null
cmake --build --preset deb
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "${build}/CPackConfig.cmake")

# The changelog's first entry is this version, and its date is every file's.
changelog=packaging/debian/changelog
logged=$(dpkg-parsechangelog -l "${changelog}" -S Version)
if [ "${logged}" != "${version}" ]; then
  echo "$0: ${changelog} starts with ${logged}, the project is ${version}: add an entry" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "${changelog}" -S Timestamp)
export SOURCE_DATE_EPOCH

rm -rf "${work}"
DESTDIR=${stage} cmake --install "${build}" >/dev/null
# Stripped as Debian strips: no symbols beyond the dynamic ones, no comments.
strip --remove-section=.comment --remove-section=.note "${stage}/usr/bin/lumivex-host"
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
  "${stage}"/usr/lib/*/lumivex/lumivex.so
doc=${stage}/usr/share/doc/lumivex
# Debian states the licence in the copyright file, not in a file of its own.
rm -f "${doc}/LICENSE"
install -m 644 packaging/debian/copyright "${doc}/copyright"
gzip -9n <"${changelog}" >"${doc}/changelog.gz"

cp packaging/debian/control "${changelog}" "${work}/debian/"
mkdir -p "${stage}/DEBIAN"
(cd "${work}" && dpkg-shlibdeps -Tdebian/substvars debian/lumivex/usr/bin/lumivex-host \
  debian/lumivex/usr/lib/*/lumivex/lumivex.so &&
  dpkg-gencontrol -plumivex -v"${version}" -Tdebian/substvars -fdebian/files -Pdebian/lumivex)
(cd "${stage}" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "${stage}/DEBIAN/control" "${stage}/DEBIAN/md5sums"

package=${root}/build/lumivex_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "${stage}" "${package}" >/dev/null
echo "${package}"
