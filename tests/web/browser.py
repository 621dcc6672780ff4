"""The page in headless Chromium: the driver's start, and the moves a person makes on the page
(open a module, drop one, type, read the table through its virtual list)."""

import base64
import os
import shutil
import tempfile

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise pytest.UsageError(f"{name} is not set: run these tests through CTest")
    return value


def program(variable, *names):
    """A program named by the variable, else the first of names on PATH."""
    chosen = os.environ.get(variable)
    if chosen:
        return chosen
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise pytest.UsageError(f"none of {', '.join(names)} is on PATH, and {variable} is not set")


def start_chromium(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = program("APISET_CHROMIUM", "chromium", "chromium-browser")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1280,900"):
        options.add_argument(flag)
    # The requests the page makes, and its console, for the tests to read.
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    # Chromium's sandbox refuses to start as root; as anyone else it stays on.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(program("APISET_CHROMEDRIVER", "chromedriver"))
    return webdriver.Chrome(service=service, options=options)


class Page:
    """The page at file:// in one browser; every test gets it freshly loaded."""

    def __init__(self, driver, url):
        self.driver = driver
        self.url = url

    def load(self):
        self.driver.get(self.url)
        self.wait(lambda: self.js("return document.readyState") == "complete")
        # The page's decoder is made as its scripts run; a failure to make it shows at once.
        assert self.state() == "empty", self.js(
            "return document.getElementById('failure').textContent")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, timeout=60):
        WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(lambda _: condition())

    def state(self):
        """What the page shows: "loading" while it decodes, then "failed" (the failure) or
        "loaded" (the module), "empty" before any module."""
        return self.js("""
            const shown = (id) => !document.getElementById(id).hidden;
            return shown("loading") ? "loading" : shown("failure") ? "failed"
                : shown("schema") ? "loaded" : "empty";""")

    def compared(self):
        """Whether the comparison shows its outcome: the counts, or why it failed."""
        return self.js("""return !document.getElementById("compare-failure").hidden
                          || document.getElementById("compare-counts").textContent !== "";""")

    def handled(self, input_id):
        """Waits until the page took the file given to the file input: it empties the input once
        it has started on the file, which shows the decoding or clears the comparison at once."""
        self.wait(lambda: self.js("return document.getElementById(arguments[0]).value", input_id)
                  == "")

    def element(self, id_):
        return self.driver.find_element(By.ID, id_)

    def text(self, id_):
        return self.js("return document.getElementById(arguments[0]).textContent", id_)

    def visible(self, id_):
        return self.js("return !document.getElementById(arguments[0]).closest('[hidden]')", id_)

    def open(self, path):
        """Opens the module at path through the file picker; returns the state it ends in."""
        self.element("module-file").send_keys(str(path))
        self.handled("module-file")
        self.wait(lambda: self.state() != "loading")
        return self.state()

    def compare_with(self, path):
        self.element("compare-file").send_keys(str(path))
        self.handled("compare-file")
        self.wait(self.compared)

    def drop(self, data, name, target_id):
        """Drops a file of the bytes data on the element target_id, as a drag from the desktop; the
        page starts on it within the drop's dispatch."""
        self.js("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], arguments[1]));
            const target = document.getElementById(arguments[2]);
            for (const type of ["dragenter", "dragover", "drop"]) {
              target.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                                        cancelable: true}));
            }""", base64.b64encode(bytes(data)).decode("ascii"), name, target_id)
        if target_id.startswith("compare"):
            self.wait(self.compared)
        else:
            self.wait(lambda: self.state() != "loading")

    def resolve(self, name, importer=""):
        """Asks the page's Resolve panel; returns its (host, why) and the text it shows."""
        for id_, text in (("resolve-name", name), ("resolve-importer", importer)):
            box = self.element(id_)
            box.clear()
            if text:
                box.send_keys(text)
        self.element("resolve-button").click()
        return self.js("""const out = document.getElementById("resolve-result");
                          return [out.dataset.host || null, out.dataset.why || null,
                                  out.textContent];""")

    def list_rows(self, id_, cells=True):
        """Every row of a virtual list, read from the DOM while scrolling through it: the texts
        of each row's cells (or its text), in row order, each row seen exactly once."""
        rows = self.js("""
            const box = document.getElementById(arguments[0]);
            const seen = new Map();
            box.scrollTop = 0;
            box.dispatchEvent(new Event("scroll"));
            for (;;) {
              for (const row of box.querySelectorAll("[data-row]")) {
                seen.set(Number(row.dataset.row), arguments[1]
                    ? Array.from(row.children, (cell) => cell.textContent) : row.textContent);
              }
              const last = box.scrollTop;
              box.scrollTop = last + Math.max(1, Math.floor(box.clientHeight / 2));
              if (box.scrollTop === last) break;
              box.dispatchEvent(new Event("scroll"));
            }
            return Array.from(seen.keys()).sort((a, b) => a - b).map((k) => [k, seen.get(k)]);
            """, id_, cells)
        assert [index for index, _ in rows] == list(range(len(rows))), "rows missing in between"
        return [row for _, row in rows]

    def dom_rows(self, id_):
        return self.js("return document.getElementById(arguments[0])"
                       ".querySelectorAll('[data-row]').length", id_)


def temporary_profile():
    return tempfile.mkdtemp(prefix="apiset-web-profile-")
