"""The page apiset-table.html in headless Chromium: for each module, the time from dropping it on
the page to the first rows drawn, one keystroke of the filter over every row, and the WebAssembly
readTable alone against the native one.

    web_page_bench.py BENCH_PAGE READ_TABLE_TIMER MODULE... [--runs N]

BENCH_PAGE is the page built for this alone (apiset-table-bench.html, the target
apiset-web-bench-page of the preset web): the page with bench/web_page_hooks.js, which records
the moments of an opening, and the wasm with bench/web_page_timing.cpp, which times readTable.

Each drop is made on a freshly loaded page; the file comes from the file input (which the page
is kept from seeing), so that only the drop is timed, not the transfer into the browser. Prints
one line per module: medians in milliseconds, and the ratio of the wasm readTable to the native
one. Not a test."""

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
    # One keystroke of the filter over every row, to the rows drawn after it.
    filtering = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const box = document.getElementById("filter");
        const start = performance.now();
        box.value = "l9999";
        box.dispatchEvent(new Event("input"));
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - start)));""")
    return {
        "filter": filtering,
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
    args = parser.parse_args()
    driver = start()
    try:
        print("module  size(MB)  rows  first-rows(ms)  file-read(ms)  page-decode(ms)  "
              "filter(ms)  wasm-readTable(ms)  native-readTable(ms)  wasm/native")
        for module in args.modules:
            runs = [drop_once(driver, args.page, module) for _ in range(args.runs)]
            rows = int(driver.execute_script(
                "return document.getElementById('api-sets').textContent"))
            wasm = [driver.execute_script("return window.apisetTimeReadTable()")
                    for _ in range(3)]
            native = [native_read_table(args.timer, module)[0] for _ in range(3)]
            median = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
            size = pathlib.Path(module).stat().st_size / 1e6
            print(f"{pathlib.Path(module).parent.name}  {size:.1f}  {rows}  "
                  f"{median['first rows']:.1f}  "
                  f"{median['file read']:.1f}  {median['decode']:.1f}  {median['filter']:.1f}  "
                  f"{statistics.median(wasm):.2f}  {statistics.median(native):.2f}  "
                  f"{statistics.median(wasm) / statistics.median(native):.2f}", flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
