"""The Python package, built from the repository's root: python/setup.py
holds its build and finds the core and the package from here."""
import runpy
from pathlib import Path

runpy.run_path(str(Path(__file__).resolve().parent / "python" / "setup.py"), run_name="__main__")
