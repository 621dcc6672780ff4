"use strict";
// The page: opens a module, asks the library (library_interface.js) to decode it, and shows its
// table through a virtual list (virtual_list.js); resolves names, and compares with a second
// module; shows a binary's imports with the hosts that the module gives them.

(function () {
  const $ = (id) => document.getElementById(id);
  const {ready, renew, checkRoom, grouped, Schema, Comparison, Binary} = apisetLibrary;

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
  let binary = null;
  let binaryName = "";
  let binaryBytes = null;  // read into each fresh instance that a module opens in
  let shownImports = null;  // null: every row of binary
  let moduleFile = null;  // the open module's file, opened again should its instance break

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

  // Each list's current row is written out whole below it, for what its cells cut with "…".
  function showCurrent(id, text) {
    $(id).textContent = text;
  }

  function tableRow(index) {
    const r = shownRows ? shownRows[index] : index;
    return {name: schema.name(r), host: schema.host(r), importers: schema.importers(r)};
  }

  const table = new VirtualList($("table"), (index, row) => {
    const {name, host, importers} = tableRow(index);
    row.className = "row";
    cell(row, 0, name, "name");
    cell(row, 1, hostText(host), host === "" ? "nohost" : "");
    cell(row, 2, importers.map(([who, to]) => `${who}: ${hostText(to)}`).join("; "));
  }, "row", (index) => {
    if (index < 0) return showCurrent("table-current", "");
    const {name, host, importers} = tableRow(index);
    showCurrent("table-current", `${name} => ${describe(host, importers)}`);
  });

  function importText(item) {
    return item.why ? `unresolved, ${item.why}` : item.host;
  }

  const imports = new VirtualList($("imports"), (index, row) => {
    const item = binary.row(shownImports ? shownImports[index] : index);
    row.className = "row";
    cell(row, 0, item.kind);
    cell(row, 1, item.name, "name");
    cell(row, 2, importText(item), item.why ? "nohost" : "name");
    cell(row, 3, item.symbol, "name");
  }, "row", (index) => {
    if (index < 0) return showCurrent("imports-current", "");
    const item = binary.row(shownImports ? shownImports[index] : index);
    showCurrent("imports-current", `${item.kind} ${item.name} => ${importText(item)}` +
                                   (item.symbol ? ` (${item.symbol})` : ""));
  });

  const differences = new VirtualList($("compare-list"), (index, row) => {
    row.className = "row line";
    row.textContent = row.title = comparisonLine(index);
  }, "listitem", (index) => showCurrent("compare-current", index < 0 ? "" : comparisonLine(index)));

  // A list of no rows gives its place to the message that says why.
  function showEmpty(list, message, text) {
    $(list).hidden = text !== "";
    $(message).textContent = text;
    $(message).hidden = text === "";
  }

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
    const query = $("filter").value;
    try {
      shownRows = schema.filter(query);
    } catch (error) {
      brokenInstance();
      return;
    }
    const shown = shownRows ? shownRows.length : schema.count;
    $("shown").textContent = `${grouped(shown)} of ${grouped(schema.count)} shown`;
    showEmpty("table", "table-empty", shown ? "" : schema.count
      ? `No API set matches "${query}".` : "This module holds no API set.");
    table.setCount(shown);
    filterImports();
  }

  function filterImports() {
    if (!binary) return;
    const query = $("filter").value;
    shownImports = binary.filter(query);
    const shown = shownImports ? shownImports.length : binary.count;
    $("imports-shown").textContent = `${grouped(shown)} of ${grouped(binary.count)} shown`;
    showEmpty("imports", "imports-empty", shown ? "" : binary.count
      ? `No import matches "${query}".` : "This binary imports nothing.");
    imports.setCount(shown);
  }

  function resetImports() {
    if (binary) binary.free();
    binary = null;
    binaryName = "";
    binaryBytes = null;
    shownImports = null;
    $("binary-name").textContent = "";
    $("imports-shown").textContent = "";
    $("binary-failure").hidden = true;
    $("imports").hidden = $("imports-head").hidden = $("imports-empty").hidden = true;
    imports.setCount(0);
  }

  // The failure as the Python module words it: what the bytes plainly are, when they are no
  // Windows module, in place of the library's reason and offset, which would say it again.
  function showBinaryFailure(fileName, error) {
    const box = $("binary-failure");
    box.textContent = `${fileName}: ${error.message || error}`;
    box.hidden = false;
  }

  // Resolves the open binary by the open schema, its file name the importer.
  function resolveImports() {
    try {
      binary.resolve(schema, binaryName);
    } catch (error) {
      const name = binaryName;
      resetImports();
      showBinaryFailure(name, `cannot resolve in this module: ${error.message}`);
      return;
    }
    $("imports").hidden = $("imports-head").hidden = false;
    filterImports();
  }

  // The binary's bytes read into the instance of the open module and resolved by it.
  function readBinary(name, bytes) {
    try {
      binary = Binary.fromBytes(bytes);
    } catch (error) {
      showBinaryFailure(name, error);
      if (apisetLibrary.broken()) brokenInstance();
      return;
    }
    binaryName = name;
    binaryBytes = bytes;
    resolveImports();
  }

  async function openBinary(file) {
    if (!schema) return;
    resetImports();
    $("binary-name").textContent = file.name;
    let bytes;
    try {
      checkRoom(file.size, "to open beside the module");
      bytes = await readFile(file);
    } catch (error) {
      showBinaryFailure(file.name, error);
      return;
    }
    // A module that failed to open while the file was read leaves nothing to resolve by.
    if (!schema) return;
    readBinary(file.name, bytes);
  }

  function showFailure(fileName, error) {
    $("failure-file").textContent = fileName;
    $("failure-reason").textContent = error.reason || String(error);
    $("failure-offset").textContent = error.offset === undefined ? "" : String(error.offset);
    $("failure-where").hidden = error.offset === undefined;
    $("failure").hidden = false;
  }

  // A failure that broke the instance of the open module: the module opens again in a fresh one,
  // and the comparison's or the binary's failure stays shown.
  function brokenInstance() {
    if (!moduleFile) return;
    const notes = ["compare-failure", "binary-failure"].filter((id) => !$(id).hidden)
      .map((id) => [id, $(id).textContent]);
    openModule(moduleFile).then(() => {
      for (const [id, text] of notes) {
        $(id).textContent = text;
        $(id).hidden = false;
      }
    });
  }

  async function readFile(file) {
    return new Uint8Array(await file.arrayBuffer());
  }

  // Each module opens in a fresh instance, which nothing before it has broken or cut into: the
  // largest that the page accepts decodes whatever came before. The binary, if any, is read
  // into it again.
  async function openModule(file) {
    $("loading").hidden = false;
    $("failure").hidden = true;
    $("file-name").textContent = file.name;
    const keptBinary = binaryBytes && {name: binaryName, bytes: binaryBytes};
    try {
      await ready.catch(() => {});
      schema = compared = comparison = binary = null;
      moduleFile = null;
      await renew();
      checkRoom(file.size, "");
      const bytes = await readFile(file);
      schema = Schema.fromBytes(bytes);
      moduleFile = file;
      resetCompare();
      $("layout").dataset.layout = schema.layout;
      $("layout").textContent = schema.layout === "windows7" ? "Windows 7 and 8"
                                                             : "Windows 10 and 11";
      $("version").textContent = String(schema.version);
      $("api-sets").textContent = grouped(schema.count);
      $("importer-entries").textContent = grouped(schema.importerEntries);
      $("table-panel").classList.toggle("no-importers", schema.importerEntries === 0);
      $("table").setAttribute("aria-colcount", schema.importerEntries === 0 ? "2" : "3");
      $("resolve-result").textContent = "";
      $("schema").hidden = false;
      $("loading").hidden = true;
      // The rows point into the module they were resolved by.
      if (keptBinary) {
        binaryBytes = null;
        readBinary(keptBinary.name, keptBinary.bytes);
      }
      applyFilter();
      // Once the first rows are painted, what the filter reads is made while nothing waits.
      const opened = schema;
      requestAnimationFrame(() => setTimeout(() => {
        if (schema !== opened) return;
        try {
          schema.prepareFilter();
        } catch (error) {
          brokenInstance();
        }
      }));
    } catch (error) {
      schema = compared = comparison = binary = null;
      moduleFile = null;
      resetImports();
      $("schema").hidden = true;
      $("loading").hidden = true;
      showFailure(file.name, error);
    }
  }

  function resetCompare() {
    $("compare-name").textContent = "";
    $("compare-counts").textContent = "";
    $("compare-failure").hidden = true;
    $("compare-list").hidden = $("compare-empty").hidden = true;
    differences.setCount(0);
  }

  // The second module is read into the open one's instance, after the one compared before it
  // has made room.
  async function compareWith(file) {
    if (!schema) return;
    resetCompare();
    $("compare-name").textContent = file.name;
    if (compared) compared.free();
    compared = comparison = null;
    try {
      checkRoom(file.size, "to compare with the open module");
      const bytes = await readFile(file);
      if (!schema) return;
      compared = Schema.fromBytes(bytes);
      comparison = new Comparison(schema, compared);
      const counts = {added: 0, removed: 0, rehosted: 0};
      for (const change of comparison.changes) ++counts[change];
      const counter = $("compare-counts");
      counter.replaceChildren();
      Object.entries(counts).forEach(([what, count], k) => {
        const number = document.createElement("strong");
        number.id = `compare-${what}`;
        number.textContent = grouped(count);
        counter.append(k ? ", " : "", number, what === "rehosted" ? " re-hosted" : ` ${what}`);
      });
      showEmpty("compare-list", "compare-empty", comparison.count ? ""
        : "No differences: both modules give the same table.");
      differences.setCount(comparison.count);
    } catch (error) {
      compared = comparison = null;
      const box = $("compare-failure");
      box.textContent = `${file.name}: ${error.message || error}`;
      box.hidden = false;
      if (apisetLibrary.broken()) brokenInstance();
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
  $("binary-file").addEventListener("change", (event) => {
    const file = event.target.files[0];
    if (file) openBinary(file);
    event.target.value = "";
  });
  $("filter").addEventListener("input", applyFilter);

  $("resolve-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const out = $("resolve-result");
    if (!schema) return;
    const name = $("resolve-name").value.trim();
    const importer = $("resolve-importer").value.trim();
    let answer;
    try {
      answer = schema.resolve(name, importer);
    } catch (error) {
      answer = {failure: error.message};
      brokenInstance();
    }
    out.classList.toggle("unresolved", !answer.host);
    out.dataset.host = answer.host || "";
    out.dataset.why = answer.why || answer.failure || "";
    out.dataset.apiSet = answer.apiSet || "";
    if (answer.failure) {
      out.textContent = `Cannot resolve in this module: ${answer.failure}` +
                        (answer.offset === undefined ? "" : ` at byte ${answer.offset}`);
    } else if (name === "") {
      out.textContent = "Type an API set name to resolve.";
    } else if (answer.why) {
      out.textContent = `${name}: unresolved, ${answer.why}`;
    } else {
      out.textContent = `${name} => ${answer.host}` + (answer.apiSet ? ` (${answer.apiSet})` : "");
    }
  });

  // Dropped on the compare panel, a module is compared; on the imports panel, a binary is read;
  // anywhere else, a module is opened.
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
    const onImports = event.target instanceof Element &&
                      event.target.closest("[aria-labelledby=imports-title]");
    if (onCompare && schema) compareWith(file);
    else if (onImports && schema) openBinary(file);
    else openModule(file);
  });

  ready.then(() => {
    $("largest-module").textContent = grouped(apisetLibrary.largestModule());
  });
  ready.catch((error) => {
    showFailure("The page's decoder", {reason: String(error), offset: 0});
  });
})();
