"""What CTest tells the tests: the page and Debian's wine modules."""

import pathlib

import pytest

from browser import setting

PAGE = pathlib.Path(setting("APISET_WEB_PAGE")).resolve()
WINE_MODULES = [pathlib.Path(p) for p in setting("APISET_WINE_SCHEMA_MODULES").split(":") if p]
# Built beside the page for the tests of its largest module (web/CMakeLists.txt): the page with a
# small memory maximum, and the same page without the check of a module's size against it.
SMALL_MEMORY_PAGE = PAGE.with_name("apiset-table-small-memory.html")
UNCHECKED_PAGE = PAGE.with_name("apiset-table-small-memory-unchecked.html")
for page in (PAGE, SMALL_MEMORY_PAGE, UNCHECKED_PAGE):
    if not page.is_file():
        raise pytest.UsageError(f"{page} does not exist: build the preset web")
