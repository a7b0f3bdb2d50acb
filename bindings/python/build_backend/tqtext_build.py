"""The package's build backend (PEP 517 and PEP 660), in the tree.

The package is pure Python, so its wheel is a zip of ``tqtext/`` and its
metadata; this module writes it with the standard library alone, so that
``pip install --no-index --no-build-isolation bindings/python`` works
offline with any Python 3.9+ and its pip, whether or not setuptools and
wheel are installed.

``--config-settings bundle=LIBDIR`` (or the environment variable
``TQTEXT_BUNDLE``) copies a tqtext installation's text library, reader
library and plug-ins from LIBDIR (``<prefix>/lib``) into the wheel
(``tqtext/lib/``), which then finds them before any other; such a wheel is
tagged for this platform.
"""
import base64
import hashlib
import io
import os
import re

import sysconfig
import tarfile
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "tqtext"
LIBRARIES = ("libtqtext_text.so.1", "libtqtext.so.1")


def _project():
    """The [project] table of pyproject.toml (the plain subset this file uses)."""
    with open(os.path.join(HERE, "pyproject.toml"), encoding="utf-8") as f:
        source = f.read()
    try:
        import tomllib
        return tomllib.loads(source)["project"]
    except ImportError:
        pass
    table, project, current = None, {}, None
    for line in source.splitlines():
        line = line.split(" #", 1)[0].strip()
        if line.startswith("["):
            table = line.strip("[]").strip()
            current = project if table == "project" else (
                project.setdefault(table.split(".", 1)[1], {})
                if table.startswith("project.") else None)
        elif "=" in line and current is not None:
            key, value = (part.strip() for part in line.split("=", 1))
            current[key.strip('"')] = _value(value)
    return project


def _value(text):
    if text.startswith("["):
        return re.findall(r'"([^"]*)"', text)
    if text.startswith("{"):
        return dict(re.findall(r'(\w+)\s*=\s*"([^"]*)"', text))
    return text.strip('"')


def _version():
    scope = {}
    with open(os.path.join(HERE, PACKAGE, "_version.py"), encoding="utf-8") as f:
        exec(f.read(), scope)  # noqa: S102 (our own one-line file)
    return scope["__version__"]


def _metadata():
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {_version()}",
             f"Summary: {project.get('description', '')}"]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    license_ = project.get("license")
    if isinstance(license_, dict) and "text" in license_:
        lines.append(f"License: {license_['text']}")
    for classifier in project.get("classifiers", []):
        lines.append(f"Classifier: {classifier}")
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        for requirement in requirements:
            lines.append(f'Requires-Dist: {requirement}; extra == "{extra}"')
    body = ""
    readme = project.get("readme")
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        with open(os.path.join(HERE, readme), encoding="utf-8") as f:
            body = f.read()
    return "\n".join(lines) + "\n\n" + body


def _entry_points():
    scripts = _project().get("scripts", {})
    if not scripts:
        return None
    return "[console_scripts]\n" + "".join(f"{k} = {v}\n" for k, v in scripts.items())


def _dist_info():
    return f"{PACKAGE}-{_version()}.dist-info"


def _files():
    """(name in the wheel, path) of the package's files."""
    root = os.path.join(HERE, PACKAGE)
    out = []
    for directory, subdirs, names in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in ("__pycache__", "lib"))
        for name in sorted(names):
            if name.endswith((".py", ".typed")):
                path = os.path.join(directory, name)
                out.append((os.path.relpath(path, HERE).replace(os.sep, "/"), path))
    return out


def _bundle(config_settings):
    directory = (config_settings or {}).get("bundle") or os.environ.get("TQTEXT_BUNDLE")
    if not directory:
        return []
    out = []
    for name in LIBRARIES:
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            raise FileNotFoundError(f"bundle: {path} is missing (give an installation's lib)")
        out.append((f"{PACKAGE}/lib/{name}", os.path.realpath(path)))
    plugins = os.path.join(directory, "plugins")
    if os.path.isdir(plugins):
        for name in sorted(os.listdir(plugins)):
            out.append((f"{PACKAGE}/lib/plugins/{name}",
                        os.path.realpath(os.path.join(plugins, name))))
    return out


def _tag(bundled):
    if not bundled:
        return "py3-none-any"
    return "py3-none-" + re.sub(r"[-.]", "_", sysconfig.get_platform())


class _Wheel:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.record = []

    def add(self, name, data, executable=False):
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.external_attr = (0o755 if executable else 0o644) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.record.append(f"{name},sha256={digest},{len(data)}")

    def close(self, dist_info):
        self.record.append(f"{dist_info}/RECORD,,")
        self.zip.writestr(f"{dist_info}/RECORD", "\n".join(self.record) + "\n")
        self.zip.close()


def _write_metadata(add, bundled):
    dist_info = _dist_info()
    add(f"{dist_info}/METADATA", _metadata().encode())
    add(f"{dist_info}/WHEEL", (f"Wheel-Version: 1.0\nGenerator: tqtext_build\n"
                               f"Root-Is-Purelib: {'false' if bundled else 'true'}\n"
                               f"Tag: {_tag(bundled)}\n").encode())
    add(f"{dist_info}/top_level.txt", f"{PACKAGE}\n".encode())
    entry_points = _entry_points()
    if entry_points:
        add(f"{dist_info}/entry_points.txt", entry_points.encode())


def _build(wheel_directory, config_settings, editable):
    bundled = [] if editable else _bundle(config_settings)
    name = f"{PACKAGE}-{_version()}-{_tag(bundled)}.whl"
    wheel = _Wheel(os.path.join(wheel_directory, name))
    try:
        if editable:
            wheel.add(f"__editable__.{PACKAGE}.pth", (HERE + "\n").encode())
        else:
            for arcname, path in _files() + bundled:
                with open(path, "rb") as f:
                    wheel.add(arcname, f.read(), executable=arcname.endswith(".so.1"))
        _write_metadata(wheel.add, bundled)
    finally:
        wheel.close(_dist_info())
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    bundled = _bundle(config_settings)

    def add(name, data, executable=False):
        path = os.path.join(metadata_directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    _write_metadata(add, bundled)
    return _dist_info()


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return prepare_metadata_for_build_wheel(metadata_directory, {})


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, config_settings, editable=False)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, config_settings, editable=True)


def build_sdist(sdist_directory, config_settings=None):
    base = f"{PACKAGE}-{_version()}"
    name = base + ".tar.gz"
    members = ["pyproject.toml", "README.md", "build_backend/tqtext_build.py"]
    members += [arcname for arcname, _ in _files()]
    path = os.path.join(sdist_directory, name)
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for member in members:
            tar.add(os.path.join(HERE, member), arcname=f"{base}/{member}")
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return name


__all__ = ["build_editable", "build_sdist", "build_wheel", "get_requires_for_build_editable",
           "get_requires_for_build_sdist", "get_requires_for_build_wheel",
           "prepare_metadata_for_build_editable", "prepare_metadata_for_build_wheel"]

