#!/usr/bin/env bash
# The newer judges: Debian trixie's PrusaSlicer (2.9) and Blender (4.3), in a
# chroot made with mmdebstrap from the same Debian mirror this machine's apt
# uses. Made once and reused while it holds both tools; a folder left half
# made (an interrupted run) is made again.
#
# Usage: scripts/trixie-tools.sh            make it if needed; its path is the last line
#        scripts/trixie-tools.sh run CMD... run CMD inside it (as root, /proc,
#                                           /dev and /tmp bound; the project's
#                                           folder at the same path)
# LUMIVEX_TRIXIE sets the folder (default /var/cache/lumivex/trixie). Making
# it needs root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
chroot_dir="${LUMIVEX_TRIXIE:-/var/cache/lumivex/trixie}"
packages="prusa-slicer,blender,python3-numpy,xvfb,xauth,ca-certificates,locales,procps"
stamp="${chroot_dir}/.lumivex-tools"

# The mirror apt uses here, first deb822 source or sources.list line.
mirror() {
  local uri
  uri=$(grep -h -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 | awk '{print $2}')
  if [ -z "${uri}" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(grep -E '^deb ' /etc/apt/sources.list | head -n 1 | awk '{print $2}')
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

made() { [ -f "${stamp}" ] && [ "$(cat "${stamp}")" = "${packages}" ]; }

make_chroot() {
  if made; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "trixie-tools: making ${chroot_dir} needs root" >&2
    exit 1
  fi
  # One maker at a time: a second call while it is made (a test, while
  # scripts/test-all.sh makes it in the background) waits for the first and
  # then finds it made, instead of making it again over the first.
  mkdir -p "$(dirname "${chroot_dir}")"
  exec 9>"${chroot_dir}.lock"
  flock 9
  if made; then
    exec 9>&-
    return 0
  fi
  bash "${root}/scripts/install-packages.sh" trixie >&2
  local partial="${chroot_dir}.partial"
  rm -rf "${partial}"
  echo "trixie-tools: making ${chroot_dir} from $(mirror) (a few minutes)" >&2
  mmdebstrap --mode=root --variant=apt --include="${packages}" \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
    trixie "${partial}" "deb $(mirror) trixie main" >&2
  rm -rf "${chroot_dir}"
  mv "${partial}" "${chroot_dir}"
  echo "${packages}" >"${stamp}"
  exec 9>&-
}

# Runs a command in the chroot with the kernel's file systems, /tmp and the
# project bound in, in a mount namespace of its own: the binds vanish with the
# command, whatever its end, and runs side by side never unbind each other's.
run_in() {
  unshare --mount --propagation private bash -c '
    set -e
    dir=$1 project=$2 here=$3
    shift 3
    for m in /proc /sys /dev /dev/pts /tmp "${project}"; do
      mkdir -p "${dir}${m}"
      mount --bind "${m}" "${dir}${m}"
    done
    exec chroot "${dir}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      TMPDIR=/tmp bash -c "cd \"\$1\" && shift && exec \"\$@\"" _ "${here}" "$@"
  ' _ "${chroot_dir}" "${root}" "${PWD}" "$@"
}

make_chroot
if [ "${1:-}" = "run" ]; then
  shift
  run_in "$@"
else
  echo "${chroot_dir}"
fi
