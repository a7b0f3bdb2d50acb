"""The package's version (the build backend reads it from here too)."""
__version__ = "1.1.0"
