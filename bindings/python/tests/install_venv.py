"""Makes VENV, a virtual environment over this interpreter and its
site-packages (pytest, dask), and installs the package into it the way the
README says, offline: ctest's Python tests then run against the installed
package, not the tree.

    python3 install_venv.py VENV
"""
import os
import shutil
import subprocess
import sys

PACKAGE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    venv = sys.argv[1]
    shutil.rmtree(venv, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    subprocess.run([os.path.join(venv, "bin", "pip"), "install", "--quiet", "--no-index",
                    "--no-build-isolation", PACKAGE], check=True)
    # pip leaves nothing in the tree; a stray build directory would say otherwise.
    assert not os.path.exists(os.path.join(PACKAGE, "build")), "the install wrote into the tree"


if __name__ == "__main__":
    main()
