"use strict";
// The page: opens a module, asks the library (library_interface.js) to decode it, and shows its
// table through a virtual list (virtual_list.js); resolves names, and compares with a second
// module.

(function () {
  const $ = (id) => document.getElementById(id);
  const {ready, Schema, Comparison} = apisetLibrary;

  function hostText(host) {
    return host === "" ? "(no host)" : host;
  }

  // A row's hosts as one text, the same as the Python module's comparison lines give them.
  function describe(host, importers) {
    return hostText(host) + importers.map(([who, to]) => `; ${who}: ${hostText(to)}`).join("");
  }

  // The state of the page.
  let schema = null;
  let shownRows = null;  // null: every row
  let compared = null;
  let comparison = null;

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
    const change = comparison.changes[index];
    const before = comparison.before[index];
    const after = comparison.after[index];
    if (change === "added") {
      return `+ ${compared.name(after)} => ${describe(compared.host(after),
                                                     compared.importers(after))}`;
    }
    if (change === "removed") {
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

  async function openModule(file) {
    $("loading").hidden = false;
    $("failure").hidden = true;
    $("file-name").textContent = file.name;
    try {
      const bytes = await readFile(file);
      await ready;
      const next = Schema.fromBytes(bytes);
      if (schema) schema.free();
      if (compared) compared.free();
      schema = next;
      compared = null;
      comparison = null;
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
    } catch (error) {
      if (schema) schema.free();
      if (compared) compared.free();
      schema = compared = null;
      $("schema").hidden = true;
      $("loading").hidden = true;
      showFailure(file.name, error);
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
      comparison = new Comparison(schema, compared);
      const counts = {added: 0, removed: 0, rehosted: 0};
      for (const change of comparison.changes) ++counts[change];
      const counter = $("compare-counts");
      counter.replaceChildren();
      Object.entries(counts).forEach(([what, count], k) => {
        const number = document.createElement("strong");
        number.id = `compare-${what}`;
        number.textContent = String(count);
        counter.append(k ? ", " : "", number, what === "rehosted" ? " re-hosted" : ` ${what}`);
      });
      $("compare-list").hidden = false;
      differences.setCount(comparison.count);
    } catch (error) {
      const box = $("compare-failure");
      box.textContent = `${file.name}: ${error.reason || error} at byte ${error.offset}`;
      box.hidden = false;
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

  ready.catch((error) => {
    showFailure("The page's decoder", {reason: String(error), offset: 0});
  });
})();
