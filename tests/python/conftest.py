"""Checks the settings (support.py) before pytest collects anything."""

import support  # noqa: F401
