#!/bin/sh
# Runs a test program again as the unprivileged user 65534, for the cases
# whose outcome depends on who runs them (the owner of a folder, a sticky
# folder, a write-protected file): root passes every permission check, so a
# fault in one shows only when someone else runs it. Run by a user already
# unprivileged, the suite itself was that run: skipped (77).
# Usage: run_unprivileged.sh SETPRIV PROGRAM [ARGUMENTS...]
setpriv=$1
shift
if [ "$(id -u)" != 0 ]; then
  echo "already run unprivileged: nothing to run again"
  exit 77
fi
# A build in a folder only its owner may enter (as `mktemp -d` makes) cannot
# be run by that user at all: skipped, saying why.
if ! "$setpriv" --reuid=65534 --regid=65534 --clear-groups test -x "$1"; then
  echo "user 65534 cannot reach $1 (a folder above it is closed to others): nothing to run again"
  exit 77
fi
# The tests make their files under TMPDIR (/tmp when unset), which that user
# may write into.
exec "$setpriv" --reuid=65534 --regid=65534 --clear-groups "$@"
