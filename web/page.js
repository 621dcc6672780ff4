"use strict";
// The page: opens a module, asks the library (WebAssembly, apiset_web.cpp) to decode it, and
// shows the table through a virtual list, so that only the rows on screen are ever in the DOM.

(function () {
  const $ = (id) => document.getElementById(id);
  const body = document.body;
  let wasm = null;
  // The wasm is compiled synchronously (it is small, and a data: URL would otherwise be fetched,
  // which the page's policy forbids), so the factory may give the module itself.
  const ready = Promise.resolve().then(() => createApisetModule()).then((module) => {
    wasm = module;
  });

  // Names are at most a few hundred units; one call per chunk stays below argument limits.
  function textAt(address, units) {
    const bytes = wasm.HEAPU8;
    let out = "";
    for (let start = 0; start < units; start += 4096) {
      const end = Math.min(units, start + 4096);
      const chunk = new Array(end - start);
      for (let k = start; k < end; ++k) {
        const at = address + 2 * k;
        chunk[k - start] = bytes[at] | (bytes[at + 1] << 8);
      }
      out += String.fromCharCode.apply(null, chunk);
    }
    return out;
  }

  function cString(address) {
    const bytes = wasm.HEAPU8;
    let end = address;
    while (bytes[end] !== 0) ++end;
    return String.fromCharCode.apply(null, bytes.subarray(address, end));
  }

  // A string's UTF-16 code units in memory that the caller frees.
  function unitsOf(text) {
    const address = wasm._malloc(2 * text.length + 2);
    const bytes = wasm.HEAPU8;
    for (let k = 0; k < text.length; ++k) {
      const unit = text.charCodeAt(k);
      bytes[address + 2 * k] = unit & 0xff;
      bytes[address + 2 * k + 1] = unit >> 8;
    }
    return address;
  }

  const ROW_WORDS = 6;
  const VALUE_WORDS = 4;
  // Beyond this a module's bytes and their decoding would not fit WebAssembly's 4 GiB.
  const LARGEST_MODULE = 1536 * 1024 * 1024;

  class DecodeError extends Error {
    constructor(reason, offset) {
      super(`${reason} at byte ${offset}`);
      this.reason = reason;
      this.offset = offset;
    }
  }

  // A decoded module, held in WebAssembly memory until free().
  class Schema {
    static fromBytes(bytes) {
      if (bytes.length > LARGEST_MODULE) {
        throw new DecodeError("too large for this page", bytes.length);
      }
      const handle = wasm._apiset_new(bytes.length);
      wasm.HEAPU8.set(bytes, wasm._apiset_bytes(handle));
      if (!wasm._apiset_decode(handle)) {
        const error = new DecodeError(cString(wasm._apiset_reason()), wasm._apiset_offset());
        wasm._apiset_delete(handle);
        throw error;
      }
      return new Schema(handle);
    }

    constructor(handle) {
      this.handle = handle;
      this.base = wasm._apiset_bytes(handle);
      this.count = wasm._apiset_row_count(handle);
      this.layout = wasm._apiset_layout(handle) === 7 ? "windows7" : "windows10";
      this.version = wasm._apiset_version(handle) >>> 0;
      this.importerEntries = wasm._apiset_value_count(handle);
      this.rows = wasm._apiset_rows(handle) >>> 2;
      this.values = wasm._apiset_values(handle) >>> 2;
    }

    free() {
      wasm._apiset_delete(this.handle);
    }

    name(row) {
      const words = wasm.HEAPU32;
      const at = this.rows + row * ROW_WORDS;
      return textAt(this.base + words[at], words[at + 1]);
    }

    host(row) {
      const words = wasm.HEAPU32;
      const at = this.rows + row * ROW_WORDS;
      return textAt(this.base + words[at + 2], words[at + 3]);
    }

    // The importer-specific values of a row: [importer, host] pairs in order.
    importers(row) {
      const words = wasm.HEAPU32;
      const at = this.rows + row * ROW_WORDS;
      const pairs = [];
      for (let k = 0; k < words[at + 5]; ++k) {
        const value = this.values + (words[at + 4] + k) * VALUE_WORDS;
        pairs.push([textAt(this.base + words[value], words[value + 1]),
                    textAt(this.base + words[value + 2], words[value + 3])]);
      }
      return pairs;
    }

    // The rows that match query, or null for every row.
    filter(query) {
      if (query === "") return null;
      const address = unitsOf(query);
      const count = wasm._apiset_filter(this.handle, address, query.length);
      wasm._free(address);
      const first = wasm._apiset_matches(this.handle) >>> 2;
      return wasm.HEAPU32.slice(first, first + count);
    }

    // The loader's answer: {host}, {why} when unresolved, or {failure, offset} when the
    // module's lookup structures do not decode.
    resolve(name, importer) {
      const nameAt = unitsOf(name);
      const importerAt = unitsOf(importer);
      const why = wasm._apiset_resolve(this.handle, nameAt, name.length, importerAt,
                                       importer.length);
      wasm._free(nameAt);
      wasm._free(importerAt);
      if (why < 0) return {failure: cString(wasm._apiset_reason()), offset: wasm._apiset_offset()};
      if (why > 0) return {why: cString(wasm._apiset_unresolved_name(why))};
      const host = wasm._apiset_resolved_host() >>> 2;
      const words = wasm.HEAPU32;
      return {host: textAt(this.base + words[host], words[host + 1])};
    }
  }

  function hostText(host) {
    return host === "" ? "(no host)" : host;
  }

  // A row's hosts as one text, the same as the Python module's comparison lines give them.
  function describe(host, importers) {
    return hostText(host) + importers.map(([who, to]) => `; ${who}: ${hostText(to)}`).join("");
  }

  // A scrolling box that holds a spacer as tall as all rows and, in the DOM, only the rows on
  // screen. Past MAX_HEIGHT pixels (browsers cap an element's height) the scroll position is
  // scaled to the rows instead.
  const MAX_HEIGHT = 8000000;

  class VirtualList {
    constructor(box, draw, role) {
      this.box = box;
      this.draw = draw;
      this.role = role;
      this.count = 0;
      this.active = -1;
      this.spacer = document.createElement("div");
      this.spacer.className = "spacer";
      this.window = document.createElement("div");
      this.window.className = "rows";
      this.window.setAttribute("role", "rowgroup");
      box.append(this.spacer, this.window);
      this.pool = [];
      this.rowHeight = 0;
      box.addEventListener("scroll", () => this.render());
      box.addEventListener("keydown", (event) => this.key(event));
      box.addEventListener("click", (event) => {
        const row = event.target.closest("[data-row]");
        if (row) this.setActive(Number(row.dataset.row));
      });
      new ResizeObserver(() => this.layout()).observe(box);
    }

    setCount(count) {
      this.count = count;
      this.active = count ? 0 : -1;
      this.box.scrollTop = 0;
      this.box.setAttribute("aria-rowcount", String(count));
      this.layout();
    }

    measure() {
      const probe = this.element(0);
      probe.style.visibility = "hidden";
      this.window.append(probe);
      this.rowHeight = probe.getBoundingClientRect().height || 24;
      probe.remove();
      this.pool.shift();
    }

    layout() {
      if (!this.box.clientHeight) return;
      this.measure();
      // A heading row above the box lines up with the rows, whose width the scroll bar takes.
      const head = this.box.previousElementSibling;
      if (head && head.classList.contains("grid-head")) {
        const border = this.box.clientLeft;
        const bar = this.box.offsetWidth - this.box.clientWidth - 2 * border;
        head.style.padding = `0 calc(0.5rem + ${bar + border}px) 0 calc(0.5rem + ${border}px)`;
      }
      this.spacer.style.height = `${Math.min(this.count * this.rowHeight, MAX_HEIGHT)}px`;
      this.render();
    }

    // Rows that fit wholly, the first row shown, and where the window of rows goes.
    geometry() {
      const view = this.box.clientHeight;
      const whole = Math.max(1, Math.floor(view / this.rowHeight));
      const total = this.count * this.rowHeight;
      if (total <= MAX_HEIGHT) {
        const first = Math.floor(this.box.scrollTop / this.rowHeight);
        return {whole, first, top: first * this.rowHeight, scaled: false};
      }
      const range = MAX_HEIGHT - view;
      const fraction = range > 0 ? Math.min(1, this.box.scrollTop / range) : 0;
      const first = Math.round(fraction * Math.max(0, this.count - whole));
      return {whole, first, top: this.box.scrollTop, scaled: true, range};
    }

    element(k) {
      while (this.pool.length <= k) {
        const row = document.createElement("div");
        row.setAttribute("role", this.role);
        this.pool.push(row);
      }
      return this.pool[k];
    }

    render() {
      if (!this.rowHeight) return;
      const {whole, first, top} = this.geometry();
      const shown = Math.min(whole + 2, Math.max(0, this.count - first));
      const spacerHeight = Math.min(this.count * this.rowHeight, MAX_HEIGHT);
      this.window.style.transform = `translateY(${top}px)`;
      this.window.style.height = `${Math.max(0, Math.min(shown * this.rowHeight,
                                                          spacerHeight - top))}px`;
      this.window.style.overflow = "hidden";
      const rows = [];
      for (let k = 0; k < shown; ++k) {
        const row = this.element(k);
        const index = first + k;
        this.draw(index, row);
        row.dataset.row = String(index);
        row.setAttribute("aria-rowindex", String(index + 1));
        const active = index === this.active;
        row.classList.toggle("active", active);
        if (active) row.id = `${this.box.id}-active`;
        else row.removeAttribute("id");
        rows.push(row);
      }
      this.window.replaceChildren(...rows);
      if (this.active >= first && this.active < first + shown) {
        this.box.setAttribute("aria-activedescendant", `${this.box.id}-active`);
      } else {
        this.box.removeAttribute("aria-activedescendant");
      }
    }

    setActive(index) {
      if (!this.count) return;
      this.active = Math.max(0, Math.min(this.count - 1, index));
      const g = this.geometry();
      if (this.active < g.first || this.active >= g.first + g.whole) {
        const first = this.active < g.first ? this.active : this.active - g.whole + 1;
        if (g.scaled) {
          this.box.scrollTop = (first / Math.max(1, this.count - g.whole)) * g.range;
        } else {
          this.box.scrollTop = first * this.rowHeight;
        }
      }
      this.render();
    }

    key(event) {
      const page = this.geometry().whole;
      const moves = {
        ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page,
        Home: -Infinity, End: Infinity,
      };
      if (!(event.key in moves) || !this.count) return;
      event.preventDefault();
      const step = moves[event.key];
      if (step === -Infinity) this.setActive(0);
      else if (step === Infinity) this.setActive(this.count - 1);
      else this.setActive(this.active + step);
    }
  }

  // The state of the page.
  let schema = null;
  let shownRows = null;  // null: every row
  let compared = null;
  let comparison = [];
  const timings = {};
  window.apisetTimings = timings;

  function cell(row, k, text, className) {
    let span = row.children[k];
    if (!span) {
      span = document.createElement("span");
      span.setAttribute("role", "gridcell");
      row.append(span);
    }
    span.textContent = text;
    span.title = text;
    span.className = className || "";
  }

  const table = new VirtualList($("table"), (index, row) => {
    const r = shownRows ? shownRows[index] : index;
    row.className = "row";
    const host = schema.host(r);
    const importers = schema.importers(r);
    cell(row, 0, schema.name(r), "name");
    cell(row, 1, hostText(host), host === "" ? "nohost" : "");
    cell(row, 2, importers.map(([who, to]) => `${who}: ${hostText(to)}`).join("; "));
  }, "row");

  const differences = new VirtualList($("compare-list"), (index, row) => {
    row.className = "row line";
    row.textContent = row.title = comparisonLine(index);
  }, "listitem");

  function comparisonLine(index) {
    const [kind, before, after] = comparison.slice(3 * index, 3 * index + 3);
    if (kind === 0) {
      return `+ ${compared.name(after)} => ${describe(compared.host(after),
                                                     compared.importers(after))}`;
    }
    if (kind === 1) {
      return `- ${schema.name(before)} => ${describe(schema.host(before),
                                                     schema.importers(before))}`;
    }
    return `~ ${compared.name(after)} => ${describe(compared.host(after),
                                                    compared.importers(after))}` +
           ` (was ${describe(schema.host(before), schema.importers(before))})`;
  }

  function applyFilter() {
    if (!schema) return;
    shownRows = schema.filter($("filter").value);
    const shown = shownRows ? shownRows.length : schema.count;
    $("shown").textContent = `${shown} of ${schema.count} shown`;
    table.setCount(shown);
  }

  function showFailure(fileName, error) {
    $("failure-file").textContent = fileName;
    $("failure-reason").textContent = error.reason || String(error);
    $("failure-offset").textContent = error.offset === undefined ? "?" : String(error.offset);
    $("failure").hidden = false;
  }

  async function readFile(file) {
    return new Uint8Array(await file.arrayBuffer());
  }

  let loads = 0;
  async function openModule(file) {
    timings.start = performance.now();
    body.dataset.state = "loading";
    $("loading").hidden = false;
    $("failure").hidden = true;
    $("file-name").textContent = file.name;
    try {
      const bytes = await readFile(file);
      await ready;
      timings.read = performance.now();
      const next = Schema.fromBytes(bytes);
      timings.decoded = performance.now();
      if (schema) schema.free();
      if (compared) compared.free();
      schema = next;
      compared = null;
      comparison = [];
      resetCompare();
      $("layout").dataset.layout = schema.layout;
      $("layout").textContent = schema.layout === "windows7" ? "Windows 7 and 8"
                                                             : "Windows 10 and 11";
      $("version").textContent = String(schema.version);
      $("api-sets").textContent = String(schema.count);
      $("importer-entries").textContent = String(schema.importerEntries);
      $("table-panel").classList.toggle("no-importers", schema.importerEntries === 0);
      $("table").setAttribute("aria-colcount", schema.importerEntries === 0 ? "2" : "3");
      $("resolve-result").textContent = "";
      $("schema").hidden = false;
      $("loading").hidden = true;
      applyFilter();
      body.dataset.state = "loaded";
      requestAnimationFrame(() => setTimeout(() => {
        timings.drawn = performance.now();
      }));
    } catch (error) {
      if (schema) schema.free();
      if (compared) compared.free();
      schema = compared = null;
      $("schema").hidden = true;
      $("loading").hidden = true;
      showFailure(file.name, error);
      body.dataset.state = "failed";
    } finally {
      body.dataset.loads = String(++loads);
    }
  }

  function resetCompare() {
    $("compare-name").textContent = "";
    $("compare-counts").textContent = "";
    $("compare-failure").hidden = true;
    $("compare-list").hidden = true;
    differences.setCount(0);
  }

  async function compareWith(file) {
    if (!schema) return;
    resetCompare();
    $("compare-name").textContent = file.name;
    try {
      const bytes = await readFile(file);
      const next = Schema.fromBytes(bytes);
      if (compared) compared.free();
      compared = next;
      const lines = wasm._apiset_compare(schema.handle, compared.handle);
      const first = wasm._apiset_comparison() >>> 2;
      comparison = Array.from(wasm.HEAPU32.subarray(first, first + 3 * lines));
      const counts = [0, 0, 0];
      for (let k = 0; k < comparison.length; k += 3) ++counts[comparison[k]];
      const counter = $("compare-counts");
      counter.replaceChildren();
      [["added", counts[0]], ["removed", counts[1]], ["rehosted", counts[2]]].forEach(
          ([what, count], k) => {
            const number = document.createElement("strong");
            number.id = `compare-${what}`;
            number.textContent = String(count);
            counter.append(k ? ", " : "", number, what === "rehosted" ? " re-hosted" : ` ${what}`);
          });
      $("compare-list").hidden = false;
      differences.setCount(lines);
      body.dataset.compared = String(Number(body.dataset.compared || 0) + 1);
    } catch (error) {
      const box = $("compare-failure");
      box.textContent = `${file.name}: ${error.reason || error} at byte ${error.offset}`;
      box.hidden = false;
      body.dataset.compared = String(Number(body.dataset.compared || 0) + 1);
    }
  }

  $("module-file").addEventListener("change", (event) => {
    const file = event.target.files[0];
    if (file) openModule(file);
    event.target.value = "";
  });
  $("compare-file").addEventListener("change", (event) => {
    const file = event.target.files[0];
    if (file) compareWith(file);
    event.target.value = "";
  });
  $("filter").addEventListener("input", applyFilter);

  $("resolve-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const out = $("resolve-result");
    if (!schema) return;
    const name = $("resolve-name").value.trim();
    const importer = $("resolve-importer").value.trim();
    const answer = schema.resolve(name, importer);
    out.classList.toggle("unresolved", !answer.host);
    out.dataset.host = answer.host || "";
    out.dataset.why = answer.why || answer.failure || "";
    if (answer.failure) {
      out.textContent = `Cannot resolve in this module: ${answer.failure} at byte ${answer.offset}`;
    } else if (answer.why) {
      out.textContent = `${name}: unresolved, ${answer.why}`;
    } else {
      out.textContent = `${name} => ${answer.host}`;
    }
  });

  // Dropped on the compare panel, a module is compared; anywhere else, it is opened.
  let dragDepth = 0;
  document.addEventListener("dragenter", (event) => {
    event.preventDefault();
    ++dragDepth;
    $("drop-veil").hidden = false;
  });
  document.addEventListener("dragleave", () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      $("drop-veil").hidden = true;
    }
  });
  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    dragDepth = 0;
    $("drop-veil").hidden = true;
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file) return;
    const onCompare = event.target instanceof Element &&
                      event.target.closest("[aria-labelledby=compare-title]");
    if (onCompare && schema) compareWith(file);
    else openModule(file);
  });

  // Decoding alone, for the benchmark: milliseconds per readTable call on the open module.
  window.apisetTimeReadTable = () => wasm._apiset_time_read_table(schema.handle);

  ready.then(() => {
    body.dataset.state = body.dataset.state || "empty";
  }, (error) => {
    showFailure("The page's decoder", {reason: String(error), offset: 0});
  });
})();
