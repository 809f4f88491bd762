#!/usr/bin/env bash
# The lumivex Python package's test: builds the Linux wheel
# (scripts/python-wheel.sh), installs it with `pip install --no-index` into a
# fresh virtual environment (Debian's python3 with python3-venv; numpy from
# the system's python3-numpy) and runs tests/python/test_package.py there,
# against build/host/lumivex-host.
# Usage: scripts/python-test.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
wheel="$(bash "${root}/scripts/python-wheel.sh" | tail -n 1)"
# Debian's Python, which has python3-venv and python3-numpy, whatever else is first on the PATH.
python=/usr/bin/python3
work="$(mktemp -d "${TMPDIR:-/tmp}/lumivex-python.XXXXXX")"
trap 'rm -rf "${work}"' EXIT
echo "=== test: ${wheel} installed into a fresh virtual environment"
"${python}" -m venv --system-site-packages "${work}/env"
"${work}/env/bin/python" -m pip install --quiet --no-index --disable-pip-version-check "${wheel}"
# From a folder of its own, so that nothing of the source tree is imported.
cd "${work}"
"${work}/env/bin/python" "${root}/tests/python/test_package.py" "${root}/build/host/lumivex-host"
