#!/usr/bin/env bash
# Runs every shell command the README shows, as written, in a clean clone of
# this checkout's last commit, in the order the README gives them (the main
# job first), so that what a newcomer copies works. Two are not run to their
# end: `bash scripts/test-all.sh` is what runs this check, and the studio's
# server runs until it is stopped, so it is stopped once it has served the
# page; and within scripts/test-all.sh, `cmake --workflow --preset gcc` is not
# run to its tests, which its gcc-full leg ran on the same commit (see
# LUMIVEX_README_TESTED below). Afterwards the clone must hold no file git
# does not know or ignore.
# Usage: tests/tools/check_readme_commands.sh [PORT]   (the studio's port, default 8765)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
port="${1:-8765}"

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
git clone -q "${root}" "${work}/lumivex"
clean=true
if [ -n "$(git -C "${root}" status --porcelain)" ]; then
  echo "check_readme_commands: uncommitted changes are not in the clone: it checks the last commit"
  clean=false
fi
# LUMIVEX_README_TESTED=gcc-full (scripts/test-all.sh sets it once that leg
# has passed here): the gcc tests, a part of gcc-full's, have passed on this
# very commit, so `cmake --workflow --preset gcc` configures and builds in the
# clone (as a newcomer would, for the commands after it) and leaves out the
# test step. Only when this checkout holds nothing but that commit.
tested=false
if [ "${LUMIVEX_README_TESTED:-}" = gcc-full ] && [ "${clean}" = true ]; then
  tested=true
fi

# The commands: each line of a sh block that is not a comment.
commands="${work}/commands.sh"
awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside && !/^[[:space:]]*(#|$)/' \
  "${root}/README.md" >"${commands}"
if [ "$(wc -l <"${commands}")" -eq 0 ]; then
  echo "check_readme_commands: README.md shows no shell command" >&2
  exit 1
fi

# Serves as `bash scripts/studio.sh` does, until the page has been fetched.
serve_until_fetched() {
  setsid "$@" >"${work}/studio.log" 2>&1 &
  local server=$! tries
  for ((tries = 0; tries < 600; ++tries)); do
    if curl -fsS "http://127.0.0.1:${port}/" -o "${work}/page.html" 2>/dev/null; then
      kill -- "-${server}" 2>/dev/null || true
      wait "${server}" 2>/dev/null || true
      grep -q "<html" "${work}/page.html" && return 0
      echo "the studio served no page" >&2
      return 1
    fi
    if ! kill -0 "${server}" 2>/dev/null; then
      cat "${work}/studio.log" >&2
      echo "the studio's server stopped before it served the page" >&2
      return 1
    fi
    sleep 1
  done
  kill -- "-${server}" 2>/dev/null || true
  echo "the studio served nothing in 10 minutes" >&2
  return 1
}

script="${work}/run.sh"
{
  echo 'set -euo pipefail'
  declare -f serve_until_fetched
  while IFS= read -r line; do
    printf 'echo %q\n' "+ ${line}"
    case "${line}" in
    "bash scripts/test-all.sh") echo 'echo "  (this check is one of its stages: not run again)"' ;;
    "cmake --workflow --preset gcc")
      if [ "${tested}" = true ]; then
        echo 'echo "  (its tests passed in the gcc-full leg on this commit: configured and built only)"'
        echo 'cmake --preset gcc'
        echo 'cmake --build --preset gcc'
      else
        echo "${line}"
      fi
      ;;
    "bash scripts/studio.sh"*) echo "serve_until_fetched ${line}" ;;
    *) echo "${line}" ;;
    esac
  done <"${commands}"
} >"${script}"

cd "${work}/lumivex"
work="${work}" port="${port}" bash "${script}"
# What they write goes to build/ (or is a file .gitignore names): nothing is
# left for a person to clean up or commit by mistake.
left="$(git status --porcelain --untracked-files=all)"
if [ -n "${left}" ]; then
  echo "${left}" >&2
  echo "check_readme_commands: the README's commands leave the files above in the clone" >&2
  exit 1
fi
echo "check_readme_commands: every command of README.md ran"
