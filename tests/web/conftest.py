"""One headless Chromium for the run, a fresh page for each test, and the settings CTest gives."""

import pathlib
import shutil

import pytest

from browser import Page, start_chromium, temporary_profile
from settings import PAGE, SMALL_MEMORY_PAGE, UNCHECKED_PAGE, WINE_MODULES


@pytest.fixture(scope="session")
def driver():
    profile = temporary_profile()
    browser = start_chromium(profile)
    yield browser
    browser.quit()
    shutil.rmtree(profile, ignore_errors=True)


def loaded(driver, path):
    opened = Page(driver, path.as_uri())
    driver.set_window_size(1280, 900)
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
    driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
    opened.load()
    return opened


@pytest.fixture
def page(driver):
    return loaded(driver, PAGE)


@pytest.fixture
def small_memory_page(driver):
    """The page of a small memory maximum, which refuses what would not fit it."""
    return loaded(driver, SMALL_MEMORY_PAGE)


@pytest.fixture
def unchecked_page(driver):
    """The page of a small memory maximum that accepts modules which exhaust it."""
    return loaded(driver, UNCHECKED_PAGE)


@pytest.fixture
def wine64():
    path = pathlib.Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll")
    if path not in WINE_MODULES:
        pytest.skip("Debian's libwine package for amd64 is not installed")
    return path
