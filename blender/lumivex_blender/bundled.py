# SPDX-License-Identifier: MIT
"""The lumivex package for the add-on. The add-on's zip holds it as wheels,
one per platform (wheels/, listed in blender_manifest.toml). Installed as an
extension (Blender 4.2 and later), Blender installs the wheel of this system
itself and `import lumivex` finds it. Installed from bl_info (Blender 3.4),
the add-on unpacks its wheel for this system into its own folder, once per
wheel, and imports the package from there. Either way the package of this
add-on's version is used, and nothing depends on the add-on's module name.
"""

import hashlib
import os
import platform
import re
import shutil
import sys
import tempfile
import zipfile

# The folder the wheel is unpacked into, within the add-on's folder.
UNPACKED = "site-packages"
# What the unpacked folder records: the SHA-256 of the wheel it came from.
STAMP = ".lumivex-wheel"
# The most bytes a wheel may unpack to.
UNPACKED_MAX = 256 << 20


class BundleError(Exception):
    """The add-on's own package cannot be had, with the reason."""


def wheel_platform():
    """The wheel platform tag's start for this system, or None."""
    machine = platform.machine().lower()
    if machine in ("x86_64", "amd64"):
        if sys.platform.startswith("linux"):
            return "manylinux"
        if sys.platform == "win32":
            return "win_amd64"
    return None


def forget_package():
    """Drops lumivex's modules from this Python, so that the next import
    reads them anew (a new zip installed over an old one loads its own)."""
    for name in [n for n in sys.modules if n == "lumivex" or n.startswith("lumivex.")]:
        del sys.modules[name]


def wheel_of(folder, version):
    """The path of the add-on's wheel for this system, or why there is none."""
    wheels = os.path.join(folder, "wheels")
    shipped = sorted(os.listdir(wheels)) if os.path.isdir(wheels) else []
    tag = wheel_platform()
    pattern = re.compile(rf"lumivex-{re.escape(version)}-py3-none-(.+)\.whl")
    fitting = [w for w in shipped if (m := pattern.fullmatch(w)) and tag
               and m.group(1).startswith(tag)]
    if not fitting:
        raise BundleError(
            f"Lumivex has no library for {platform.system() or sys.platform} "
            f"{platform.machine()}: this add-on holds {', '.join(shipped) or 'no wheel'} "
            "(Linux x86-64 and Windows x64 only)")
    return os.path.join(wheels, fitting[0])


def unpack(wheel, target):
    """Unpacks the wheel into target (replaced whole), unless target already
    holds it. Only the package's and its dist-info's plain file names are
    taken, within UNPACKED_MAX bytes."""
    with open(wheel, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    stamp = os.path.join(target, STAMP)
    try:
        with open(stamp, encoding="ascii") as f:
            if f.read().strip() == digest:
                return
    except OSError:
        pass
    plain = re.compile(r"(lumivex|lumivex-[0-9A-Za-z.]+\.dist-info)/[A-Za-z0-9_.-]+")
    folder = os.path.dirname(target)
    partial = tempfile.mkdtemp(prefix=".unpacking-", dir=folder)
    try:
        total = 0
        with zipfile.ZipFile(wheel) as archive:
            for item in archive.infolist():
                if not plain.fullmatch(item.filename):
                    raise BundleError(f"{os.path.basename(wheel)} holds {item.filename!r}: "
                                      "install the add-on again from its zip")
                total += item.file_size
                if total > UNPACKED_MAX:
                    raise BundleError(f"{os.path.basename(wheel)} is too large: install the "
                                      "add-on again from its zip")
                path = os.path.join(partial, *item.filename.split("/"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with archive.open(item) as src, open(path, "xb") as out:
                    shutil.copyfileobj(src, out)
        with open(os.path.join(partial, STAMP), "w", encoding="ascii") as f:
            f.write(digest + "\n")
        shutil.rmtree(target, ignore_errors=True)
        os.replace(partial, target)
    except (OSError, zipfile.BadZipFile) as error:
        raise BundleError(f"cannot unpack {os.path.basename(wheel)}: {error}") from None
    finally:
        shutil.rmtree(partial, ignore_errors=True)


def load(folder, version):
    """The lumivex package of this add-on's version: the one Blender
    installed from the extension's wheels, else the add-on's own wheel for
    this system, unpacked into its folder."""
    target = os.path.join(folder, UNPACKED)
    forget_package()
    try:
        import lumivex
        found = os.path.abspath(lumivex.__file__)
        # One unpacked here before is taken only after the wheel is checked again.
        if (getattr(lumivex, "__version__", None) == version
                and not found.startswith(os.path.join(target, ""))):
            return lumivex
    except ImportError:
        pass
    forget_package()
    unpack(wheel_of(folder, version), target)
    if target in sys.path:
        sys.path.remove(target)
    sys.path.insert(0, target)
    import lumivex
    return lumivex
