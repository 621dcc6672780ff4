"""What CTest tells the tests: the page and Debian's wine modules."""

import pathlib

import pytest

from browser import setting

PAGE = pathlib.Path(setting("APISET_WEB_PAGE")).resolve()
WINE_MODULES = [pathlib.Path(p) for p in setting("APISET_WINE_SCHEMA_MODULES").split(":") if p]
if not PAGE.is_file():
    raise pytest.UsageError(f"{PAGE} does not exist: build the preset web")
