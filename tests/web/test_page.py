"""The page apiset-table.html in headless Chromium from file://, against the Python module and the
program on the same modules."""

import base64
import json
import pathlib
import subprocess

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import apiset_table
import schema_bytes
from apiset_table._compare import compare, read, table_lines
from browser import setting
from modules import dense_module, win10_of
from pe_bytes import pe_image
from settings import WINE_MODULES

WINE = [pytest.param(p, id=p.parent.name) for p in WINE_MODULES] or [pytest.param(
    None, id="wine", marks=pytest.mark.skip(reason="Debian's libwine packages are not installed"))]


def program_lines(module):
    """The program's lines for the module, found in its system directory."""
    system = pathlib.Path(setting("APISET_REFERENCE_ROOT")) / "Windows" / "System32"
    system.mkdir(parents=True, exist_ok=True)
    (system / "apisetschema.dll").write_bytes(pathlib.Path(module).read_bytes())
    run = subprocess.run([setting("APISET_REFERENCE_PROGRAM")], stdout=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, check=True)
    return run.stdout.decode("latin-1").split("\r\n")[:-1]


def shown(host):
    return host if host else "(no host)"


def expected_items(data):
    """The table as the Python module gives it: every API set, as compared against a module of
    none."""
    return compare(read(bytes(schema_bytes.win10([]).image)), read(data))["added"]


def as_row(item):
    """An API set as the page's row shows it: name, default host, importer-specific hosts."""
    return [item["name"], shown(item["host"]),
            "; ".join(f"{who}: {shown(to)}" for who, to in item["importers"])]


def expected_rows(data):
    return [as_row(item) for item in expected_items(data)]


@pytest.mark.parametrize("module", WINE)
def test_wine_module_gives_the_table(page, module):
    assert page.open(module) == "loaded"
    table = apiset_table.read_table(module)
    schema = apiset_table.read_schema(module)
    rows = page.list_rows("table")
    assert len(rows) == len(table) == 504
    assert [(name, host) for name, host, _ in rows] == [(n, shown(h)) for n, h in table]
    lines = program_lines(module)
    assert f"{rows[0][0]} => {rows[0][1]}" == lines[0]
    assert f"{rows[-1][0]} => {rows[-1][1]}" == lines[-1]
    assert page.js("return document.getElementById('layout').dataset.layout") == schema.layout
    assert page.text("version") == str(schema.version)
    assert page.text("api-sets") == "504"
    assert page.text("importer-entries") == "0"
    assert page.text("shown") == "504 of 504 shown"
    # The virtual list: only what is on screen is in the DOM.
    assert 0 < page.dom_rows("table") < 60


IMPORTERS = [
    ("api-ms-win-core-a-l1-1-0", [("", "a.dll")]),
    ("api-ms-win-core-c-l1-1-0", [("", "c.dll"), ("one.exe", "c1.dll"), ("Two.DLL", "")]),
    ("api-ms-win-core-e-l1-1-0", []),
    ("api-ms-win-core-nohost-l1-1-0", [("", "")]),
    ("ext-ms-win-f-l1-1-0", [("", "f.dll"), ("one.exe", "kernel32.dll")]),
]


def importer_module(sets=IMPORTERS):
    return bytes(schema_bytes.win10([(name, values, 0) for name, values in sets]).image)


def test_importer_specific_hosts_and_api_sets_without_host(page, tmp_path):
    path = tmp_path / "importers.dll"
    path.write_bytes(importer_module())
    assert page.open(path) == "loaded"
    rows = page.list_rows("table")
    assert rows == expected_rows(path)
    assert rows[1] == ["api-ms-win-core-c-l1-1-0", "c.dll", "one.exe: c1.dll; Two.DLL: (no host)"]
    assert rows[2][1] == rows[3][1] == "(no host)"
    assert page.text("importer-entries") == "3"


@pytest.mark.parametrize("data", [
    pytest.param(bytes(schema_bytes.win7([("ms-win-a-l1-1-0", "a.dll"), ("ms-win-b-l1-1-0", 0)],
                                         header_word=word).image), id=f"windows7-{word}")
    for word in (2, 4, 6)
] + [pytest.param(importer_module(), id="windows10")])
def test_the_summary_is_the_modules_layout_and_version(page, tmp_path, data):
    # A first field of 6 that still reads as the layout of Windows 7 and 8 shows that layout.
    path = tmp_path / "module.dll"
    path.write_bytes(data)
    schema = apiset_table.read_schema(data)
    assert page.open(path) == "loaded"
    assert page.js("return document.getElementById('layout').dataset.layout") == schema.layout
    assert page.text("layout") == {"windows7": "Windows 7 and 8",
                                   "windows10": "Windows 10 and 11"}[schema.layout]
    assert page.text("version") == str(schema.version)
    assert page.text("api-sets") == str(len(apiset_table.read_table(data)))
    assert page.text("importer-entries") == str(sum(
        len(item["importers"]) for item in expected_items(data)))


def folded(text):
    return text.translate(str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                        "abcdefghijklmnopqrstuvwxyz"))


# Units above U+00FF, which the filter's folded text does not keep, and Latin-1 letters, which it
# keeps as they are; a name's end and its host's start, which no match joins.
UNUSUAL = [
    ("api-ms-win-\u0100x-l1-1-0", [("", "\u00e9t\u00e9.dll")]),
    ("api-ms-win-\u0101x-l1-1-0", [("", "a.dll"), ("\u0100.exe", "x\u00c9.dll")]),
    ("api-ms-win-plain-l1-1-0", [("", "a.dll")]),
]


@pytest.mark.parametrize("source, query", [
    ("wine", "KERNEL32.d"), ("wine", "-l2-"), ("wine", "no-such-thing"),
    ("importers", "ONE.exe"), ("importers", "c1"),
    ("unusual", "\u0100x"), ("unusual", "\u00e9T"), ("unusual", "x\u00c9"),
    ("unusual", "1-0a.dll"), ("unusual", "\u0100.exe"),
    # Names of 200 units that share their bytes: their texts would take more than the module, so
    # the filter reads them in place.
    ("overlapping", "ab"), ("overlapping", "q-z"),
])
def test_filter_as_you_type(page, tmp_path, wine64, source, query):
    if source == "wine":
        path = wine64
    else:
        path = tmp_path / f"{source}.dll"
        path.write_bytes({"importers": importer_module, "unusual": lambda: importer_module(UNUSUAL),
                          "overlapping": lambda: dense_module(100_000, name_units=200)}[source]())
    assert page.open(path) == "loaded"
    items = expected_items(path)
    every = [as_row(item) for item in items]
    box = page.element("filter")
    box.click()
    for length in range(1, len(query) + 1):
        box.send_keys(query[length - 1])
        part = folded(query[:length])
        # A match in the name, the default host, or an importer or host of the others.
        expected = [as_row(item) for item in items if any(
            part in folded(text) for text in [item["name"], item["host"]] + sum(
                item["importers"], []))]
        assert page.list_rows("table") == expected, query[:length]
        assert page.text("shown") == f"{len(expected):,} of {len(every):,} shown"
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.BACKSPACE)
    assert page.list_rows("table") == every


def changed_wine(wine64):
    """Wine's module with one API set added, one removed and one re-hosted."""
    schema = apiset_table.read_schema(wine64)
    names = [entry.name for entry in schema.entries]
    return win10_of(schema, changes={names[10]: None, names[20]: [("", "elsewhere.dll")]},
                    added=[("api-ms-win-core-added-l1-1-0", [("", "added.dll")])])


def test_compare_gives_what_python_gives(page, tmp_path, wine64):
    other = tmp_path / "changed.dll"
    other.write_bytes(changed_wine(wine64))
    assert page.open(wine64) == "loaded"
    page.compare_with(other)
    result = compare(read(wine64), read(other))
    assert result["counts"] == {"added": 1, "removed": 1, "rehosted": 1}
    assert page.list_rows("compare-list", cells=False) == table_lines(result)
    for kind, count in result["counts"].items():
        assert page.text(f"compare-{kind}") == str(count)


def test_compare_of_importer_specific_hosts_by_drop(page, tmp_path):
    before = tmp_path / "before.dll"
    before.write_bytes(importer_module())
    after = importer_module([
        ("api-ms-win-core-a-l1-1-0", [("", "A.DLL")]),
        ("api-ms-win-core-c-l1-1-0", [("", "c.dll"), ("one.exe", "c2.dll"), ("Two.DLL", "")]),
        ("api-ms-win-core-e-l1-1-0", [("", "e.dll")]),
        ("ext-ms-win-f-l1-1-0", [("", "f.dll")]),
    ])
    assert page.open(before) == "loaded"
    page.drop(after, "after.dll", "compare-list")
    result = compare(read(before), read(after))
    assert result["counts"] == {"added": 0, "removed": 1, "rehosted": 3}
    assert page.list_rows("compare-list", cells=False) == table_lines(result)


CHAIN = [("x-l1-1-0", 2), ("x-l1-1-0", 3), ("y-l1-1-0", 4), ("z-l1-1-0", "z.dll"),
         ("w-l1-1-0", "w.dll")]
DUPLICATES = [("n-l1-1-0", [("", "a.dll"), ("i1.dll", "h1.dll")], 0),
              ("n-l1-1-0", [("", "b.dll"), ("i2.dll", "h2.dll")], 0)]


@pytest.mark.parametrize("before, after, lines", [
    # x refers to y and to z, y to w: the table gives x z's host, as a module where x has z.dll.
    (schema_bytes.win7(CHAIN), schema_bytes.win7(
        [("x-l1-1-0", "z.dll"), ("y-l1-1-0", "w.dll"), ("z-l1-1-0", "z.dll"),
         ("w-l1-1-0", "w.dll")]), []),
    (schema_bytes.win7(CHAIN), schema_bytes.win7(
        [("x-l1-1-0", "w.dll"), ("y-l1-1-0", "w.dll"), ("z-l1-1-0", "z.dll"),
         ("w-l1-1-0", "w.dll")]), ["~ x-l1-1-0 => w.dll (was z.dll)"]),
    # Of two entries of one name the first gives the line its host and importer-specific hosts.
    (schema_bytes.win10(DUPLICATES),
     schema_bytes.win10([("n-l1-1-0", [("", "a.dll"), ("i1.dll", "h1.dll")], 0)]), []),
    (schema_bytes.win10(DUPLICATES),
     schema_bytes.win10([("n-l1-1-0", [("", "a.dll"), ("i2.dll", "h2.dll")], 0)]),
     ["~ n-l1-1-0 => a.dll; i2.dll: h2.dll (was a.dll; i1.dll: h1.dll)"]),
], ids=["alias-chain-same", "alias-chain-rehosted", "duplicates-same", "duplicates-rehosted"])
def test_compare_takes_each_line_as_the_table_gives_it(page, tmp_path, before, after, lines):
    old = tmp_path / "before.dll"
    old.write_bytes(bytes(before.image))
    new = tmp_path / "after.dll"
    new.write_bytes(bytes(after.image))
    assert page.open(old) == "loaded"
    page.compare_with(new)
    assert page.list_rows("compare-list", cells=False) == lines
    assert table_lines(compare(read(old), read(new))) == lines


def broken_modules():
    name_out = schema_bytes.win10([(n, v, 0) for n, v in IMPORTERS])
    name_out.set_entry(1, schema_bytes.W10_NAME_OFFSET, 0xFFFFFF00)
    values_out = schema_bytes.win10([(n, v, 0) for n, v in IMPORTERS])
    values_out.set_entry(4, schema_bytes.W10_VALUE_OFFSET, 0x7FFFFFF0)
    return [
        pytest.param(b"MZ not a module at all", id="not-a-module"),
        pytest.param(bytes(schema_bytes.win7([("api-a", "a.dll")], section_name=b".data").image),
                     id="no-section"),
        pytest.param(bytes(name_out.image), id="name-out-of-range"),
        pytest.param(bytes(values_out.image), id="values-out-of-range"),
    ]


@pytest.mark.parametrize("data", broken_modules())
def test_a_broken_module_shows_its_reason_and_offset_and_the_page_stays_usable(
        page, wine64, data):
    with pytest.raises(apiset_table.SchemaError) as failure:
        apiset_table.read_schema(data)
    page.drop(data, "broken.dll", "failure")
    assert page.state() == "failed"
    assert page.visible("failure") and not page.visible("schema")
    assert page.text("failure-reason") == failure.value.reason
    assert page.text("failure-offset") == str(failure.value.offset)
    assert page.text("failure-file") == "broken.dll"
    assert page.open(wine64) == "loaded"
    assert not page.visible("failure")
    assert len(page.list_rows("table")) == 504


@pytest.mark.parametrize("data", broken_modules())
def test_a_broken_module_to_compare_with_says_why_and_keeps_the_table(
        page, tmp_path, wine64, data):
    # As SchemaError words it: what the bytes are instead, when they are no schema module.
    with pytest.raises(apiset_table.SchemaError) as failure:
        apiset_table.read_schema(data)
    assert page.open(wine64) == "loaded"
    page.drop(data, "broken.dll", "compare-list")
    assert page.visible("compare-failure")
    assert page.text("compare-failure") == f"broken.dll: {failure.value}"
    assert len(page.list_rows("table")) == 504
    other = tmp_path / "changed.dll"
    other.write_bytes(changed_wine(wine64))
    page.compare_with(other)
    assert not page.visible("compare-failure")
    assert page.text("compare-added") == "1"


def test_keyboard_reaches_every_control_and_moves_through_the_table(page, wine64):
    assert page.open(wine64) == "loaded"
    reached = []
    page.js("document.activeElement.blur()")
    for _ in range(12):
        # Keys go to whatever has focus, as a person's do (a file input takes no send_keys).
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        reached.append(page.js("return document.activeElement.id"))
    for control in ("module-file", "filter", "table", "resolve-name", "resolve-importer",
                    "resolve-button", "binary-file", "compare-file"):
        assert control in reached
    page.element("table").send_keys(Keys.END)
    last = apiset_table.read_table(wine64)[-1][0]
    assert page.js("return document.getElementById('table-active').children[0].textContent") \
        == last
    page.element("table").send_keys(Keys.HOME, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    assert page.js("return document.getElementById('table-active').dataset.row") == "2"


def test_at_200_percent_zoom_nothing_runs_off_the_side(page, wine64):
    # 200 % of a 1280-pixel window: 640 CSS pixels, two device pixels each.
    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 640, "height": 450, "deviceScaleFactor": 2, "mobile": False})
    assert page.open(wine64) == "loaded"
    assert page.js("return document.documentElement.scrollWidth <= "
                   "document.documentElement.clientWidth")
    for control in ("filter", "table", "resolve-name", "resolve-button"):
        box = page.js("const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                      "return [r.left, r.right, r.width];", control)
        assert box[0] >= 0 and box[1] <= 640 and box[2] > 0, control
    assert page.list_rows("table")[0][0] == "api-ms-win-appmodel-runtime-l1-1-2"


def test_a_module_of_many_api_sets_keeps_the_dom_to_the_screen(page, tmp_path):
    count = 200_000
    names = [f"api-ms-win-many-l{i}-1-0" for i in range(count)]
    path = tmp_path / "many.dll"
    path.write_bytes(bytes(schema_bytes.win10([(n, [("", "h.dll")], 0) for n in names]).image))
    assert page.open(path) == "loaded"
    assert page.text("api-sets") == "200,000"
    assert 0 < page.dom_rows("table") < 60
    page.element("table").send_keys(Keys.END)
    assert page.js("return document.getElementById('table-active').children[0].textContent") \
        == max(names, key=lambda n: n.encode("utf-16-be"))
    assert 0 < page.dom_rows("table") < 60
    page.element("filter").send_keys("l19999")
    assert [row[0] for row in page.list_rows("table")] == sorted(
        (n for n in names if "l19999" in n), key=lambda n: n.encode("utf-16-be"))


@pytest.mark.parametrize("scheme", ["light", "dark"])
def test_screenshot_of_the_loaded_page(page, tmp_path, wine64, scheme):
    from PIL import Image

    page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
        "features": [{"name": "prefers-color-scheme", "value": scheme}]})
    page.driver.set_window_size(1280, 1200)
    other = tmp_path / "changed.dll"
    other.write_bytes(changed_wine(wine64))
    binary = tmp_path / "APP.EXE"
    binary.write_bytes(BINARY)
    assert page.open(wine64) == "loaded"
    page.element("filter").send_keys("core-file")
    page.compare_with(other)
    page.open_binary(binary)
    assert page.resolve("api-ms-win-core-file-l1-2-4.dll", "example.exe")[0] == "kernelbase.dll"
    assert page.dom_rows("imports") > 0
    directory = pathlib.Path(setting("APISET_WEB_SCREENSHOTS"))
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / f"web-page-{scheme}.png"
    # The whole page, past the window: the Imports panel, the last, included.
    height = page.js("return document.documentElement.scrollHeight")
    shot = page.driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": 1280, "height": height, "scale": 1}})
    path.write_bytes(base64.b64decode(shot["data"]))
    image = Image.open(path).convert("RGB")
    assert image.height >= page.js(
        "return document.getElementById('imports-panel').getBoundingClientRect().bottom"
        " + window.scrollY")
    colours = image.getcolors(maxcolors=1 << 20)
    background, share = max(colours)[1], max(colours)[0] / (image.width * image.height)
    # Not blank: text and rows of several colours, and the background not the whole picture.
    assert len(colours) > 50 and share < 0.9
    luminance = sum(background) / 3
    assert luminance > 200 if scheme == "light" else luminance < 60
    # Not the error view: none of its background colour, and no failure shown.
    failure_colour = {"light": (0xFD, 0xEC, 0xEC), "dark": (0x3B, 0x17, 0x18)}[scheme]
    assert all(colour != failure_colour for _, colour in colours)
    assert not page.visible("failure")


HASHED = [
    ("api-ms-win-core-file-l1-2-2", [("", "kernelbase.dll")]),
    ("api-ms-win-core-special-l1-1-0", [("", "default.dll"), ("one.exe", "special.dll"),
                                        ("two.exe", ""), ("One.EXE", "later.dll")]),
    ("api-ms-win-core-nohost-l1-1-0", [("", "")]),
    ("api-ms-win-core-novalues-l1-1-0", []),
    ("ext-ms-win-stored-l1-1-0", [("", "stored.dll")]),
]


def resolve_cases(wine64):
    """(module bytes, name, importer) with what the loader's rules give, which the Python
    module must give too, and the table's line of the API set that the host came from."""
    from modules import win10_hashed

    hashed = win10_hashed(HASHED)
    # Windows 7 and 8 store names without "api-"; an alias takes its target's host.
    seven = bytes(schema_bytes.win7([("ms-win-core-x-l1-1-0", "x.dll"),
                                     ("ms-win-core-y-l1-1-0", 0)]).image)
    return [
        # The alias y shares x's host: the line of the name asked for is the one named.
        (seven, "api-ms-win-core-x-l1-1-0.dll", "", "x.dll", None, "ms-win-core-x-l1-1-0"),
        (seven, "API-MS-WIN-CORE-Y-L1-1-0", "", "x.dll", None, "ms-win-core-y-l1-1-0"),
        (seven, "api-ms-win-core-x-l1-1-1", "", None, "no such API set", None),
        (seven, "ext-ms-win-core-x-l1-1-0", "", None, "not an API set name", None),
        # The last number differs from the stored one (l1-2-2), and letters differ in case.
        (wine64.read_bytes(), "API-MS-Win-Core-File-L1-2-9.dll", "", "kernelbase.dll", None,
         "api-ms-win-core-file-l1-2-2"),
        (wine64.read_bytes(), "ext-ms-win-no-such-thing-l1-1-0", "", None, "no such API set",
         None),
        (wine64.read_bytes(), "kernel32.dll", "", None, "not an API set name", None),
        (wine64.read_bytes(), "", "", None, "not an API set name", None),
        # An importer-specific host names its API set as the default host does.
        (hashed, "api-ms-win-core-special-l1-1-5", "C:\\Program Files\\ONE.EXE",
         "special.dll", None, "api-ms-win-core-special-l1-1-0"),
        (hashed, "api-ms-win-core-special-l1-1-5", "three.exe", "default.dll", None,
         "api-ms-win-core-special-l1-1-0"),
        (hashed, "api-ms-win-core-special-l1-1-5", "", "default.dll", None,
         "api-ms-win-core-special-l1-1-0"),
        (hashed, "api-ms-win-core-special-l1-1-5", "two.exe", None, "no host", None),
        (hashed, "api-ms-win-core-nohost-l1-1-0", "", None, "no host", None),
        (hashed, "api-ms-win-core-novalues-l1-1-0", "", None, "no host", None),
        (hashed, "ext-ms-win-stored-l1-1-7", "", "stored.dll", None, "ext-ms-win-stored-l1-1-0"),
        (hashed, "ext-ms-win-unstored-l1-1-0", "", None, "no such API set", None),
        (hashed, "api-ms-win-core-file-l1-2", "", None, "no such API set", None),
    ]


def test_resolve_gives_what_python_gives(page, tmp_path, wine64):
    cases = resolve_cases(wine64)
    opened = None
    for data, name, importer, host, why, api_set in cases:
        if data is not opened:
            path = tmp_path / f"module-{len(data)}.dll"
            path.write_bytes(data)
            assert page.open(path) == "loaded"
            opened = data
        resolver = apiset_table.Resolver(data)
        assert resolver.resolve(name, importer or None) == host, (name, importer)
        assert resolver.why(name, importer or None) == why, (name, importer)
        shown_host, shown_why, text = page.resolve(name, importer)
        assert (shown_host, shown_why) == (host, why), (name, importer)
        if host:
            assert text == f"{name} => {host} ({api_set})"
        elif name:
            assert text == f"{name}: unresolved, {why}"
        else:
            assert text == "Type an API set name to resolve."


def test_resolve_of_a_module_whose_hash_table_is_out_of_range(page, tmp_path):
    from modules import win10_hashed

    data = bytearray(win10_hashed(HASHED))
    built = schema_bytes.win10([(n, v, 0) for n, v in HASHED])
    schema_bytes.put32(data, built.base + 20, 0x7FFFFFF0)  # the hash table's offset
    with pytest.raises(apiset_table.SchemaError) as failure:
        apiset_table.Resolver(bytes(data))
    path = tmp_path / "bad-hash.dll"
    path.write_bytes(data)
    # The table does not need the hash table, so the module opens; resolving says why it cannot.
    assert page.open(path) == "loaded"
    _, why, text = page.resolve("api-ms-win-core-file-l1-2-2")
    assert why == failure.value.reason
    assert text.endswith(f"{failure.value.reason} at byte {failure.value.offset}")
    # The rest of the page still works.
    assert len(page.list_rows("table")) == len(HASHED)
    # A binary's names are resolved by the same Resolver, so it says the same.
    binary = tmp_path / "APP.EXE"
    binary.write_bytes(BINARY)
    page.open_binary(binary)
    assert page.text("binary-failure") == (
        f"APP.EXE: cannot resolve in this module: {failure.value.reason} at byte "
        f"{failure.value.offset}")
    assert not page.visible("imports")


def test_the_page_asks_the_network_for_nothing_and_logs_no_error(page, tmp_path, wine64):
    page.driver.get_log("performance")
    page.driver.get_log("browser")
    page.load()
    assert page.open(wine64) == "loaded"
    page.resolve("api-ms-win-core-file-l1-2-4")
    other = tmp_path / "changed.dll"
    other.write_bytes(changed_wine(wine64))
    page.compare_with(other)
    requests = [event["params"]["request"]["url"] for event in (
        json.loads(entry["message"])["message"] for entry in page.driver.get_log("performance"))
        if event["method"] == "Network.requestWillBeSent"]
    assert requests, "no request logged at all, not even the page's own"
    assert all(url.split(":", 1)[0] in ("file", "data") for url in requests), requests
    assert [entry for entry in page.driver.get_log("browser") if entry["level"] == "SEVERE"] == []


# A schema with a host of its own for the binary APP.EXE, and a binary whose every kind of name
# is an API set name, a plain DLL or an API set that the schema lacks.
IMPORTS_SCHEMA = bytes(schema_bytes.win10([
    ("api-ms-win-core-file-l1-2-4", [("", "kernelbase.dll"), ("app.exe", "own.dll")], 0),
    ("api-ms-win-core-heap-l1-1-0", [("", "kernelbase.dll")], 0),
    ("ext-ms-win-none-l1-1-0", [], 0),
], hash_table=True).image)
BINARY = pe_image(
    imports=["KERNEL32.dll", "API-MS-WIN-CORE-FILE-L1-2-0.DLL", "ext-ms-win-none-l1-1-0.dll",
             "api-ms-win-gone-l1-1-0.dll"],
    delays=["api-ms-win-core-file-l1-2-4.dll", "user32.dll"],
    forwarders=["api-ms-win-core-heap-l1-1-0.HeapAlloc", "api-ms-win-core-file-l1-2-4.#3",
                "NTDLL.RtlFreeHeap"],
    export_name="app.exe", plus=True)


def import_row(item):
    """An Import as the page's row shows it: kind, DLL name, what loads or why nothing does, and
    a forwarder's symbol."""
    return [item.kind, item.name, item.host if item.why is None else f"unresolved, {item.why}",
            item.symbol or ""]


def import_rows(schema, binary):
    return [import_row(i) for i in apiset_table.Resolver(schema).imports(binary)]


def test_a_binarys_imports_are_what_python_gives_filtered_and_resolved_again(page, tmp_path):
    schema = tmp_path / "apisetschema.dll"
    schema.write_bytes(IMPORTS_SCHEMA)
    binary = tmp_path / "APP.EXE"
    binary.write_bytes(BINARY)
    assert page.open(schema) == "loaded"
    assert not page.visible("imports")
    page.open_binary(binary)
    assert not page.visible("binary-failure")
    want = import_rows(schema, binary)
    # The file's own name picks the importer-specific host, for the import directory alone.
    assert ["import", "API-MS-WIN-CORE-FILE-L1-2-0.DLL", "own.dll", ""] in want
    assert ["delay", "api-ms-win-core-file-l1-2-4.dll", "kernelbase.dll", ""] in want
    assert {row[0] for row in want} == {"import", "delay", "forward"}
    assert page.list_rows("imports") == want
    assert page.text("imports-shown") == f"{len(want)} of {len(want)} shown"

    # The page's one filter narrows the table and the imports alike, ASCII letters in any case.
    items = expected_items(schema)
    box = page.element("filter")
    for query in ("KERNELbase", "#3", "gone", "Own.dll"):
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(query)
        part = folded(query)
        matching = [row for row in want if any(
            part in folded(text) for text in (row[1], row[3],
                                              "" if "unresolved" in row[2] else row[2]))]
        assert matching, query
        assert page.list_rows("imports") == matching, query
        assert page.text("imports-shown") == f"{len(matching)} of {len(want)} shown"
        assert page.list_rows("table") == [as_row(item) for item in items if any(
            part in folded(text) for text in [item["name"], item["host"]] + sum(
                item["importers"], []))]
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.BACKSPACE)
    assert page.list_rows("imports") == want

    # Another module open: the same binary resolved by it, without the host of its own.
    other = tmp_path / "other.dll"
    other.write_bytes(bytes(schema_bytes.win10([
        ("api-ms-win-core-file-l1-2-4", [("", "kernelbase.dll")], 0)], hash_table=True).image))
    assert page.open(other) == "loaded"
    again = import_rows(other, binary)
    assert again != want
    assert page.list_rows("imports") == again


def wine_binaries():
    folder = pathlib.Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")
    names = ["kernel32.dll", "advapi32.dll", "notepad.exe"]
    return [pytest.param(folder / n, id=n, marks=[] if (folder / n).is_file() else
                         pytest.mark.skip(reason=f"Wine's {n} is not installed")) for n in names]


@pytest.mark.parametrize("path", wine_binaries())
def test_a_wine_binary_dropped_on_the_imports_gives_what_python_gives(page, wine64, path):
    assert page.open(wine64) == "loaded"
    page.drop(path.read_bytes(), path.name, "imports-panel")
    assert not page.visible("binary-failure")
    want = import_rows(wine64, path)
    assert page.list_rows("imports") == want
    assert page.text("binary-name") == path.name
    # Wine's binaries name plain DLLs alone: each loads itself.
    assert want and all(row[2] == row[1] for row in want)
    if path.name == "kernel32.dll":
        assert {row[0] for row in want} == {"import", "forward"}


@pytest.mark.parametrize("data, what", [
    pytest.param(b"", "not a Windows module (no MZ signature at byte 0)", id="empty"),
    pytest.param(b"#!/bin/sh\n", "not a Windows module (no MZ signature at byte 0)", id="script"),
    pytest.param(b"MZ" + bytes(100), "not a Windows module (no PE signature at byte 0)",
                 id="mz-only"),
    pytest.param(BINARY[:0x50], None, id="pe-header-cut"),
    # The import directory's entry (PE32+: optional header at 0x58, its directories at 112)
    # names an RVA that no section maps.
    pytest.param(BINARY[:0xC8] + (0x9000).to_bytes(4, "little") + BINARY[0xCC:], None,
                 id="directory-out-of-range"),
])
def test_a_binary_that_does_not_read_says_why_and_keeps_the_table(page, tmp_path, data, what):
    with pytest.raises(apiset_table.ImageError) as failure:
        apiset_table.Resolver(IMPORTS_SCHEMA).imports(data)
    schema = tmp_path / "apisetschema.dll"
    schema.write_bytes(IMPORTS_SCHEMA)
    assert page.open(schema) == "loaded"
    page.drop(data, "broken.exe", "imports-panel")
    assert page.visible("binary-failure") and not page.visible("imports")
    # What the bytes are says where they stop being a module, so the reason is not said again.
    where = f"{failure.value.reason} at byte {failure.value.offset}"
    assert page.text("binary-failure") == f"broken.exe: {what or where}"
    assert page.state() == "loaded"
    assert len(page.list_rows("table")) == 3
    binary = tmp_path / "APP.EXE"
    binary.write_bytes(BINARY)
    page.open_binary(binary)
    assert not page.visible("binary-failure")
    assert page.list_rows("imports") == import_rows(schema, binary)


def test_a_binary_of_many_imports_keeps_the_dom_to_the_screen(page, tmp_path):
    count = 50_000
    names = [f"api-ms-win-core-file-l1-2-4-{k}.dll" if k % 2 else f"plain{k}.dll"
             for k in range(count)]
    schema = tmp_path / "apisetschema.dll"
    schema.write_bytes(IMPORTS_SCHEMA)
    binary = tmp_path / "many.exe"
    binary.write_bytes(pe_image(imports=names, plus=True))
    assert page.open(schema) == "loaded"
    page.open_binary(binary)
    assert page.text("imports-shown") == "50,000 of 50,000 shown"
    assert 0 < page.dom_rows("imports") < 60
    page.element("imports").send_keys(Keys.END)
    assert page.js("return document.getElementById('imports-active').children[1].textContent") \
        == names[-1]
    page.element("filter").send_keys("PLAIN4999")
    want = [import_row(i) for i in apiset_table.Resolver(schema).imports(binary)
            if "plain4999" in i.name]
    assert len(want) == 5 and page.list_rows("imports") == want


def grouped(count):
    return f"{count:,}"


# The densest content of each layout: the most API sets, and the most memory, a byte.
DENSE = [pytest.param("windows10", False, id="windows10"),
         pytest.param("windows7", False, id="windows7"),
         pytest.param("windows7", True, id="windows7-aliases")]


@pytest.mark.parametrize("layout, aliases", DENSE)
def test_the_largest_module_decodes_and_one_byte_more_is_refused(
        small_memory_page, tmp_path, wine64, layout, aliases):
    page = small_memory_page
    largest = int(page.text("largest-module").replace(",", ""))
    assert 3_000_000 < largest < 6_000_000  # what 64 MB holds of a module that takes 14 a byte
    path = tmp_path / "largest.dll"
    data = dense_module(largest, layout, aliases=aliases)
    path.write_bytes(data)
    assert page.open(path) == "loaded"
    table = apiset_table.read_table(data)
    assert page.text("api-sets") == grouped(len(table)) and len(table) > 100_000
    # The filter's text of every line fits beside it.
    page.element("filter").send_keys("q-z")
    matching = sum("q-z" in name for name, _ in table)
    assert matching and page.text("shown") == f"{grouped(matching)} of {grouped(len(table))} shown"
    page.element("filter").send_keys(Keys.CONTROL, "a", Keys.BACKSPACE)
    # The Resolver, made at the first question, fits beside it too.
    name = f"api-{table[1][0]}"
    resolver = apiset_table.Resolver(data)
    host, why, text = page.resolve(name)
    assert (host, why) == (resolver.resolve(name), resolver.why(name)), text
    if layout == "windows7":
        # Every entry shares the host: the answer names the one asked for.
        assert text == f"{name} => h.dll ({table[1][0]})"
    assert page.state() == "loaded" and page.text("api-sets") == grouped(len(table))
    # Nothing more fits: not even a binary of a few hundred bytes.
    binary = tmp_path / "APP.EXE"
    binary.write_bytes(BINARY)
    page.open_binary(binary)
    assert page.text("binary-failure") == (
        f"APP.EXE: too large to open beside the module ({grouped(len(BINARY))} bytes; at most 0 "
        "more fit)")

    path.write_bytes(dense_module(largest + 1, layout, aliases=aliases))
    assert page.open(path) == "failed"
    assert page.text("failure-reason") == (
        f"too large for this page ({grouped(largest + 1)} bytes; it opens at most "
        f"{grouped(largest)})")
    assert not page.visible("failure-where")
    assert page.open(wine64) == "loaded"
    assert len(page.list_rows("table")) == 504


def test_two_modules_compare_up_to_the_largest_together(small_memory_page, tmp_path):
    page = small_memory_page
    largest = int(page.text("largest-module").replace(",", ""))
    first = largest // 3
    opened = tmp_path / "first.dll"
    opened.write_bytes(dense_module(first, "windows7", aliases=True))
    assert page.open(opened) == "loaded"
    rows = page.text("api-sets")
    # The open module's Resolver made first, which the second module's decoding finds beside it.
    assert page.resolve("api-ms-win-core-file-l1-2-4")[1] == "no such API set"
    other = tmp_path / "other.dll"
    other.write_bytes(dense_module(largest - first, "windows7", aliases=True))
    page.compare_with(other)
    assert not page.visible("compare-failure")
    result = compare(read(opened), read(other))
    for kind, count in result["counts"].items():
        assert page.text(f"compare-{kind}") == grouped(count)
    other.write_bytes(dense_module(largest - first + 1, "windows7", aliases=True))
    page.compare_with(other)
    assert page.text("compare-failure") == (
        f"other.dll: too large to compare with the open module ({grouped(largest - first + 1)} "
        f"bytes; at most {grouped(largest - first)} more fit)")
    assert page.state() == "loaded" and page.text("api-sets") == rows
    assert not page.visible("compare-list")


def stopped(page, id_):
    return page.text(id_).startswith(("huge.dll: the page's decoder stopped (",
                                      "the page's decoder stopped ("))


def test_a_decoder_that_runs_out_of_memory_leaves_a_fresh_one_to_the_next_module(
        unchecked_page, tmp_path, wine64):
    page = unchecked_page
    # Some 20 MB of the densest content need some 160 MB to decode: more than the page's 64 MB.
    huge = tmp_path / "huge.dll"
    huge.write_bytes(dense_module(20_000_000, "windows7", aliases=True))
    assert page.open(huge) == "failed"
    assert stopped(page, "failure-reason"), page.text("failure-reason")
    assert page.open(wine64) == "loaded"
    assert len(page.list_rows("table")) == 504
    assert page.resolve("api-ms-win-core-file-l1-2-4.dll")[0] == "kernelbase.dll"

    # In the comparison it breaks the open module's instance: the module opens again in a fresh
    # one, and the comparison that follows works.
    page.compare_with(huge)
    page.wait(lambda: page.state() == "loaded" and page.visible("compare-failure"))
    assert stopped(page, "compare-failure"), page.text("compare-failure")
    assert len(page.list_rows("table")) == 504
    other = tmp_path / "changed.dll"
    other.write_bytes(changed_wine(wine64))
    page.compare_with(other)
    assert not page.visible("compare-failure")
    assert page.list_rows("compare-list", cells=False) == table_lines(
        compare(read(wine64), read(other)))


@pytest.mark.parametrize("input_id", ["module-file", "compare-file", "binary-file"])
def test_a_file_buttons_label_shows_the_focus_of_its_input(page, wine64, input_id):
    assert page.open(wine64) == "loaded"
    outline = ("return getComputedStyle(document.querySelector(`label[for=${arguments[0]}]`))"
               ".outlineStyle")
    assert page.js(outline, input_id) == "none"
    page.js("document.activeElement.blur()")
    for _ in range(20):
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        if page.js("return document.activeElement.id") == input_id:
            break
    assert page.js("return document.activeElement.id") == input_id
    assert page.js(outline, input_id) == "solid"
    others = {"module-file", "compare-file", "binary-file"} - {input_id}
    assert all(page.js(outline, other) == "none" for other in others)


def test_lists_of_no_rows_say_why(page, tmp_path, wine64):
    assert page.open(wine64) == "loaded"
    page.element("filter").send_keys("no-such-thing")
    assert not page.visible("table") and page.visible("table-empty")
    assert page.text("table-empty") == 'No API set matches "no-such-thing".'
    assert page.text("shown") == "0 of 504 shown"
    page.element("filter").send_keys(Keys.CONTROL, "a")
    page.element("filter").send_keys("synch-ansi")
    assert page.visible("table") and not page.visible("table-empty")
    assert page.list_rows("table")[0][0] == "api-ms-win-core-synch-ansi-l1-1-0"

    binary = tmp_path / "APP.EXE"
    binary.write_bytes(BINARY)
    page.element("filter").send_keys(Keys.CONTROL, "a")
    page.element("filter").send_keys("no-such")
    page.open_binary(binary)
    assert page.visible("imports-empty") and not page.visible("imports")
    assert page.text("imports-empty") == 'No import matches "no-such".'
    page.element("filter").send_keys(Keys.CONTROL, "a", Keys.BACKSPACE)
    assert page.visible("imports") and not page.visible("imports-empty")

    same = tmp_path / "same.dll"
    same.write_bytes(wine64.read_bytes())
    page.compare_with(same)
    assert [page.text(f"compare-{kind}") for kind in ("added", "removed", "rehosted")] == [
        "0", "0", "0"]
    assert not page.visible("compare-list") and page.visible("compare-empty")
    assert page.text("compare-empty") == "No differences: both modules give the same table."


def test_without_javascript_the_page_says_it_needs_it(page):
    from selenium.webdriver.common.by import By

    page.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
    page.driver.get(page.url)
    note = page.driver.find_element(By.CSS_SELECTOR, "noscript p")
    assert note.is_displayed()
    assert note.text.startswith("This page needs JavaScript")


LONG_IMPORTERS = [("", "default.dll")] + [
    (f"importing-module-number-{k}-with-a-long-name.exe", f"host-for-importer-{k}.dll")
    for k in range(8)]


def test_the_current_rows_whole_text_is_read_by_keyboard(page, tmp_path):
    sets = [("api-ms-win-core-a-l1-1-0", [("", "a.dll")]),
            ("api-ms-win-core-long-l1-1-0", LONG_IMPORTERS)]
    path = tmp_path / "long.dll"
    path.write_bytes(importer_module(sets))
    assert page.open(path) == "loaded"
    lines = [line[2:] for line in table_lines(compare(read(bytes(schema_bytes.win10([]).image)),
                                                      read(path)))]
    assert page.text("table-current") == lines[0]
    page.element("table").send_keys(Keys.ARROW_DOWN)
    # The cell cuts the hosts; the line below the table gives them whole.
    assert page.js("const cell = document.getElementById('table-active').children[2];"
                   "return cell.scrollWidth > cell.clientWidth")
    assert page.text("table-current") == lines[1]
    assert lines[1].endswith("importing-module-number-7-with-a-long-name.exe: "
                             "host-for-importer-7.dll")
    page.element("filter").send_keys("no-such-thing")
    assert page.text("table-current") == ""


def first_row(page):
    return page.js("return Number(document.querySelector('#table [data-row]').dataset.row)")


def wheel_tick(page):
    """One tick of a mouse wheel over the table, as the browser's input gives it."""
    box = page.js("const r = document.getElementById('table').getBoundingClientRect();"
                  "return [r.left + r.width / 2, r.top + r.height / 2];")
    page.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
        "type": "mouseWheel", "x": box[0], "y": box[1], "deltaX": 0, "deltaY": 100})
    page.js("return new Promise((done) => requestAnimationFrame(() => setTimeout(done)))")


def test_a_wheel_tick_moves_as_many_rows_at_any_size(page, tmp_path):
    moved, heights = [], []
    # 1,000 rows, and 400,000, whose 9.8 million pixels pass what an element may be tall.
    for size in (30_000, 10_400_000):
        path = tmp_path / f"module-{size}.dll"
        path.write_bytes(dense_module(size))
        assert page.open(path) == "loaded"
        ticks = []
        for _ in range(3):
            before = first_row(page)
            wheel_tick(page)
            page.wait(lambda: first_row(page) != before, timeout=5)
            ticks.append(first_row(page) - before)
        moved.append(ticks)
        heights.append(page.js("return document.querySelector('#table .spacer').offsetHeight"))
    # The large table's box is as tall as an element may be, and its scroll position scaled.
    assert heights[1] == 8_000_000 > heights[0]
    small, large = moved
    assert 2 <= min(small) and max(small) <= 6, moved
    assert max(abs(a - b) for a, b in zip(small, large)) <= 1, moved
