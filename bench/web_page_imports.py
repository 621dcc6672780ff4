"""The page's imports in headless Chromium: a binary of COUNT imports (half of them API set names,
half plain DLLs), in name order and shuffled, read (Binary.fromBytes, readImports), resolved by a
schema module (resolve, resolveImports) and filtered (one query), each in the wasm, against
apiset_table's Resolver.imports on the same bytes in this process, which reads and resolves them
natively and makes a Python Import of each row, which the page makes only for the rows on screen.
Prints, per order, the medians of the runs in milliseconds. Not a test.

    python3 bench/web_page_imports.py PAGE [COUNT] [--runs N]

PAGE is build-web/web/apiset-table.html; apiset_table and the tests' PE writer must be on
PYTHONPATH (build/python and tests/python).
"""

import argparse
import base64
import pathlib
import random
import statistics
import sys
import tempfile
import time

# In place of this directory, whose apiset_table.py is a script, not the module.
sys.path[0] = str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web")

import apiset_table  # noqa: E402
import schema_bytes  # noqa: E402
from pe_bytes import pe_image  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

SCHEMA = bytes(schema_bytes.win10([
    ("api-ms-win-core-file-l1-2-4", [("", "kernelbase.dll"), ("app.exe", "own.dll")], 0),
    ("api-ms-win-core-heap-l1-1-0", [("", "kernelbase.dll")], 0),
], hash_table=True).image)

TIMED = """
    const [binaryText, schemaText, runs] = arguments;
    const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const {Binary, Schema} = apisetLibrary;
    const binaryBytes = bytesOf(binaryText);
    const schema = Schema.fromBytes(bytesOf(schemaText));
    const out = {read: [], resolve: [], filter: [], count: 0, matches: 0};
    for (let r = 0; r < runs; ++r) {
      let t = performance.now();
      const binary = Binary.fromBytes(binaryBytes);
      out.read.push(performance.now() - t);
      t = performance.now();
      binary.resolve(schema, "app.exe");
      out.resolve.push(performance.now() - t);
      t = performance.now();
      out.matches = binary.filter("PLAIN1999").length;
      out.filter.push(performance.now() - t);
      out.count = binary.count;
      binary.free();
    }
    schema.free();
    return out;"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("count", nargs="?", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    from browser import start_chromium

    names = [f"api-ms-win-core-file-l1-2-4-{k}.dll" if k % 2 else f"plain{k}.dll"
             for k in range(args.count)]
    driver = start_chromium(tempfile.mkdtemp(prefix="apiset-web-bench-"))
    try:
        driver.get(pathlib.Path(args.page).resolve().as_uri())
        WebDriverWait(driver, 60).until(lambda d: d.execute_script(
            "return document.readyState === 'complete' && !!apisetLibrary.wasm()"))
        resolver = apiset_table.Resolver(SCHEMA)
        for order in ("sorted", "shuffled"):
            if order == "shuffled":
                random.Random(1).shuffle(names)
            else:
                names.sort()
            data = pe_image(imports=names, plus=True)
            page = driver.execute_script(TIMED, base64.b64encode(data).decode("ascii"),
                                         base64.b64encode(SCHEMA).decode("ascii"), args.runs)
            native = []
            for _ in range(args.runs):
                start = time.perf_counter()
                found = resolver.imports(data, importer="app.exe")
                native.append(1000 * (time.perf_counter() - start))
            assert page["count"] == len(found) == args.count
            wasm = {k: statistics.median(page[k]) for k in ("read", "resolve", "filter")}
            python = statistics.median(native)
            print(f"{order:9} {args.count} imports, {len(data)} bytes: wasm read "
                  f"{wasm['read']:.1f} ms, resolve {wasm['resolve']:.1f} ms, filter "
                  f"{wasm['filter']:.1f} ms ({page['matches']} rows); Resolver.imports "
                  f"{python:.1f} ms; wasm read and resolve / Resolver.imports "
                  f"{(wasm['read'] + wasm['resolve']) / python:.2f}")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
