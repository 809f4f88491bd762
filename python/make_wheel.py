#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the lumivex Python package as a platform wheel, with the standard
library's zipfile: the package's Python files, the plug-in and lumivex_mesh
for one platform, libraries.json (each library's size and SHA-256, which the
package checks before it loads one), and the dist-info a wheel needs
(METADATA, WHEEL, RECORD with every file's SHA-256). No build backend is
needed, and the same inputs give the same bytes (fixed dates and order).

    make_wheel.py --version 1.1.0 --tag manylinux_2_34_x86_64 --out DIR \\
        --readme docs/python.md LIBRARY...

Prints the wheel's path.
"""

import argparse
import base64
import hashlib
import json
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, "lumivex")
# The package's own files; anything else in its folder (caches) stays out.
SOURCES = ("__init__.py", "library.py", "py.typed")
# Wheels made here carry this date on every entry, so that a rebuild gives the same bytes.
DATE = (2024, 1, 1, 0, 0, 0)
# The libraries a wheel of each platform holds: (plug-in, lumivex_mesh).
LIBRARIES = {"linux": ("lumivex.so", "lumivex_mesh.so"),
             "win": ("lumivex.dll", "lumivex_mesh.dll")}


def record_hash(data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return f"sha256={digest.decode()},{len(data)}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--tag", required=True, help="the platform tag, e.g. win_amd64")
    parser.add_argument("--out", required=True, help="the folder to write the wheel in")
    parser.add_argument("--readme", help="the package's description (Markdown)")
    parser.add_argument("libraries", nargs="+")
    args = parser.parse_args()

    kind = "win" if args.tag.startswith("win") else "linux"
    names = sorted(os.path.basename(p) for p in args.libraries)
    if names != sorted(LIBRARIES[kind]):
        sys.exit(f"make_wheel: a {args.tag} wheel holds {' and '.join(LIBRARIES[kind])}, "
                 f"not {', '.join(names)}")

    files = {}  # name in the wheel -> bytes
    for name in SOURCES:
        with open(os.path.join(PACKAGE, name), "rb") as f:
            data = f.read()
        if name == "__init__.py":
            data = data.replace(b'__version__ = "0.0.0"',
                                f'__version__ = "{args.version}"'.encode())
        files[f"lumivex/{name}"] = data
    listing = {}
    for path in args.libraries:
        with open(path, "rb") as f:
            data = f.read()
        name = os.path.basename(path)
        files[f"lumivex/{name}"] = data
        listing[name] = {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
    files["lumivex/libraries.json"] = (json.dumps(listing, indent=2, sort_keys=True)
                                       + "\n").encode()

    info = f"lumivex-{args.version}.dist-info"
    description = ""
    if args.readme:
        with open(args.readme, encoding="utf-8") as f:
            description = f.read()
    files[f"{info}/METADATA"] = (
        "Metadata-Version: 2.1\n"
        "Name: lumivex\n"
        f"Version: {args.version}\n"
        "Summary: Lumivex shapes from Python: the plug-in's run as a numpy mesh, and "
        "lumivex-host's files\n"
        "License: MIT\n"
        "Requires-Python: >=3.8\n"
        "Requires-Dist: numpy\n"
        "Description-Content-Type: text/markdown\n"
        f"\n{description}").encode()
    files[f"{info}/WHEEL"] = (
        "Wheel-Version: 1.0\n"
        "Generator: lumivex make_wheel.py\n"
        "Root-Is-Purelib: false\n"
        f"Tag: py3-none-{args.tag}\n").encode()
    with open(os.path.join(HERE, "..", "LICENSE"), "rb") as f:
        files[f"{info}/LICENSE"] = f.read()
    record = "".join(f"{name},{record_hash(data)}\n" for name, data in files.items())
    files[f"{info}/RECORD"] = (record + f"{info}/RECORD,,\n").encode()

    os.makedirs(args.out, exist_ok=True)
    wheel = os.path.join(args.out, f"lumivex-{args.version}-py3-none-{args.tag}.whl")
    partial = wheel + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in files.items():
            item = zipfile.ZipInfo(name, DATE)
            item.compress_type = zipfile.ZIP_DEFLATED
            item.external_attr = 0o644 << 16
            out.writestr(item, data)
    os.replace(partial, wheel)
    print(wheel)


if __name__ == "__main__":
    main()
