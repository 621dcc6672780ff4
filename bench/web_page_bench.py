"""The page apiset-table.html in headless Chromium: for each module, the time from dropping it on
the page to the first rows drawn, the filter's keystrokes, the rows that a wheel tick moves, and
the WebAssembly readTable alone against the native one.

    web_page_bench.py BENCH_PAGE READ_TABLE_TIMER MODULE... [--runs N] [--before OLD_PAGE]

BENCH_PAGE is the page built for this alone (apiset-table-bench.html, the target
apiset-web-bench-page of the preset web): the page with bench/web_page_hooks.js, which records
the moments of an opening, and the wasm with bench/web_page_timing.cpp, which times readTable.

Each drop is made on a freshly loaded page; the file comes from the file input (which the page
is kept from seeing), so that only the drop is timed, not the transfer into the browser. Prints
one line per module: medians in milliseconds, and the ratio of the wasm readTable to the native
one. With --before, the same for another build of the page (that of an earlier revision), each
module's runs of both pages alternating in one run, its line below.

The keystrokes, each timed from the filter's input event through its handler to the style and
layout of the rows it drew (forced; the frame that paints them follows at the display's next
beat, which does not depend on the page), type a query one key at a time, delete it key by key,
and type one that matches nothing: KEYS below, from the empty filter. Their median and worst are over every keystroke of every run. A wheel tick is one
mouse wheel event of 100 pixels over the table, as the browser's input gives it; its rows are how
far the first row shown moves, the median of 5. Not a test."""

import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web"))

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def start():
    from browser import start_chromium

    return start_chromium(tempfile.mkdtemp(prefix="apiset-web-bench-"))


# The filter's successive values: a query typed, deleted, and one that no row holds typed.
QUERY = "bench-l4242"
KEYS = ([QUERY[:k] for k in range(1, len(QUERY) + 1)] + [QUERY[:k] for k in range(len(QUERY) - 1, -1, -1)]
        + ["z", "zq", "zq-", "zq-9", ""])


def keystrokes(driver):
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const values = arguments[0];
        const box = document.getElementById("filter");
        const times = [];
        const next = (k) => {
          if (k === values.length) return done(times);
          const start = performance.now();
          box.value = values[k];
          box.dispatchEvent(new Event("input"));
          // The handler has run; the style and layout of the rows it drew are forced here.
          void document.getElementById("table").offsetHeight;
          void document.getElementById("table").getBoundingClientRect();
          times.push(performance.now() - start);
          requestAnimationFrame(() => setTimeout(() => next(k + 1)));
        };
        next(0);""", KEYS)


def wheel_rows(driver):
    """The rows that each of 5 wheel ticks over the table moves its first row shown by."""
    first = "return Number(document.querySelector('#table [data-row]').dataset.row)"
    x, y = driver.execute_script(
        "const r = document.getElementById('table').getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + r.height / 2];")
    moved = []
    for _ in range(5):
        before = driver.execute_script(first)
        driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": 100})
        driver.execute_async_script("""const done = arguments[arguments.length - 1];
            requestAnimationFrame(() => setTimeout(done, 50));""")
        moved.append(driver.execute_script(first) - before)
    return moved


def drop_once(driver, page, module):
    driver.get(pathlib.Path(page).resolve().as_uri())
    WebDriverWait(driver, 60).until(lambda d: d.execute_script(
        "return document.readyState === 'complete' && !!window.apisetTimings"))
    driver.execute_script("""
        document.getElementById("module-file").addEventListener("change", (event) => {
          event.stopImmediatePropagation();
          window.benchFile = event.target.files[0];
        }, {capture: true, once: true});""")
    driver.find_element(By.ID, "module-file").send_keys(str(pathlib.Path(module).resolve()))
    WebDriverWait(driver, 60).until(lambda d: d.execute_script("return !!window.benchFile"))
    driver.execute_script("""
        const transfer = new DataTransfer();
        transfer.items.add(window.benchFile);
        window.apisetTimings.start = performance.now();
        document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer,
                                                          bubbles: true, cancelable: true}));""")
    WebDriverWait(driver, 600, poll_frequency=0.02).until(lambda d: d.execute_script(
        "return window.apisetTimings.drawn !== undefined || "
        "!document.getElementById('failure').hidden"))
    if not driver.execute_script("return document.getElementById('failure').hidden"):
        sys.exit(f"{module} did not load: "
                 + driver.execute_script("return document.getElementById('failure').innerText"))
    timings = driver.execute_script("return window.apisetTimings")
    wheel = wheel_rows(driver)
    return {
        "keys": keystrokes(driver),
        "wheel": statistics.median(wheel),
        "first rows": timings["drawn"] - timings["start"],
        "file read": timings["read"] - timings["start"],
        "decode": timings["decoded"] - timings["read"],
    }


def native_read_table(timer, module):
    out = subprocess.run([timer, str(module), "20"], check=True, stdout=subprocess.PIPE,
                         text=True).stdout.split()
    return float(out[0]) * 1000, int(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("timer")
    parser.add_argument("modules", nargs="+")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--before", help="another build of the bench page, run beside it")
    args = parser.parse_args()
    pages = [("after", args.page)] + ([("before", args.before)] if args.before else [])
    driver = start()
    try:
        print("module  page  size(MB)  rows  first-rows(ms)  file-read(ms)  page-decode(ms)  "
              "keystroke-median(ms)  keystroke-worst(ms)  wheel-tick(rows)  "
              "wasm-readTable(ms)  native-readTable(ms)  wasm/native")
        for module in args.modules:
            runs = {name: [] for name, _ in pages}
            for _ in range(args.runs):
                for name, page in pages:
                    runs[name].append(drop_once(driver, page, module))
            native = statistics.median(native_read_table(args.timer, module)[0] for _ in range(3))
            for name, page in pages:
                drop_once(driver, page, module)
                rows = int(driver.execute_script(
                    "return document.getElementById('api-sets').textContent").replace(",", ""))
                wasm = statistics.median(driver.execute_script(
                    "return window.apisetTimeReadTable()") for _ in range(3))
                done = runs[name]
                median = {key: statistics.median(run[key] for run in done)
                          for key in ("first rows", "file read", "decode", "wheel")}
                keys = [time for run in done for time in run["keys"]]
                size = pathlib.Path(module).stat().st_size / 1e6
                print(f"{pathlib.Path(module).parent.name}  {name}  {size:.1f}  {rows}  "
                      f"{median['first rows']:.1f}  {median['file read']:.1f}  "
                      f"{median['decode']:.1f}  {statistics.median(keys):.1f}  {max(keys):.1f}  "
                      f"{median['wheel']:g}  {wasm:.2f}  {native:.2f}  {wasm / native:.2f}",
                      flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
