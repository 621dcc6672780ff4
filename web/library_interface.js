"use strict";
// The library in WebAssembly (apiset_web.cpp) as the page uses it: strings into and out of its
// memory, and a decoded module whose table the library's own arrays hold, read in place in the
// layout that the wasm reports, so that only the rows asked for become JavaScript strings.

const apisetLibrary = (() => {
  let wasm = null;
  // Where each array's fields lie, in words, as the library's types lay them out.
  let arrays = null;

  function arrayLayout() {
    return {
      line: {
        words: wasm._apiset_line_words(),
        namePosition: wasm._apiset_line_name_position(),
        nameUnits: wasm._apiset_line_name_units(),
        hostPosition: wasm._apiset_line_host_position(),
        hostUnits: wasm._apiset_line_host_units(),
      },
      importer: {
        words: wasm._apiset_importer_words(),
        importerPosition: wasm._apiset_importer_importer_position(),
        importerUnits: wasm._apiset_importer_importer_units(),
        hostPosition: wasm._apiset_importer_host_position(),
        hostUnits: wasm._apiset_importer_host_units(),
      },
      range: {
        words: wasm._apiset_range_words(),
        first: wasm._apiset_range_first(),
        count: wasm._apiset_range_count(),
      },
      difference: {
        bytes: 4 * wasm._apiset_difference_words(),
        changeByte: wasm._apiset_difference_change_byte(),
        before: wasm._apiset_difference_before(),
        after: wasm._apiset_difference_after(),
        changes: new Map([[wasm._apiset_change_added(), "added"],
                          [wasm._apiset_change_removed(), "removed"],
                          [wasm._apiset_change_rehosted(), "rehosted"]]),
      },
    };
  }

  // The wasm is compiled synchronously (it is small, and a data: URL would otherwise be fetched,
  // which the page's policy forbids), so the factory may give the module itself.
  const ready = Promise.resolve().then(() => createApisetModule()).then((module) => {
    wasm = module;
    arrays = arrayLayout();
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

  // Beyond this a module's bytes and their decoding would not fit WebAssembly's 4 GiB.
  const LARGEST_MODULE = 1536 * 1024 * 1024;

  class DecodeError extends Error {
    constructor(reason, offset) {
      super(`${reason} at byte ${offset}`);
      this.reason = reason;
      this.offset = offset;
    }
  }

  // A decoded module, held in WebAssembly memory until free(). Its arrays stay where they are
  // while it lives, but memory may grow and move its views, so every read takes HEAPU32 anew.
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
      this.count = wasm._apiset_line_count(handle);
      this.layout = wasm._apiset_layout(handle) === 7 ? "windows7" : "windows10";
      this.version = wasm._apiset_version(handle) >>> 0;
      this.importerEntries = wasm._apiset_importer_entries(handle);
      this.lines = wasm._apiset_lines(handle) >>> 2;
      this.importerLines = wasm._apiset_importer_lines(handle) >>> 2;
      this.ranges = wasm._apiset_range_total(handle) ? wasm._apiset_ranges(handle) >>> 2 : -1;
    }

    free() {
      wasm._apiset_delete(this.handle);
    }

    name(row) {
      const words = wasm.HEAPU32;
      const at = this.lines + row * arrays.line.words;
      return textAt(this.base + words[at + arrays.line.namePosition],
                    words[at + arrays.line.nameUnits]);
    }

    host(row) {
      const words = wasm.HEAPU32;
      const at = this.lines + row * arrays.line.words;
      return textAt(this.base + words[at + arrays.line.hostPosition],
                    words[at + arrays.line.hostUnits]);
    }

    // The importer-specific hosts of a row: [importer, host] pairs in order.
    importers(row) {
      if (this.ranges < 0) return [];
      const words = wasm.HEAPU32;
      const {range, importer} = arrays;
      const at = this.ranges + row * range.words;
      const pairs = [];
      for (let k = 0; k < words[at + range.count]; ++k) {
        const value = this.importerLines + (words[at + range.first] + k) * importer.words;
        pairs.push([textAt(this.base + words[value + importer.importerPosition],
                           words[value + importer.importerUnits]),
                    textAt(this.base + words[value + importer.hostPosition],
                           words[value + importer.hostUnits])]);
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
      return {host: textAt(wasm._apiset_resolved_host(), wasm._apiset_resolved_host_units())};
    }
  }

  // The library's comparison of two decoded modules, in table order: line k's change ("added",
  // "removed" or "rehosted") and its rows in before and after (that of the side without it is
  // not to be read).
  class Comparison {
    constructor(before, after) {
      const count = wasm._apiset_compare(before.handle, after.handle);
      const {difference} = arrays;
      const first = wasm._apiset_comparison();
      const bytes = wasm.HEAPU8;
      const words = wasm.HEAPU32;
      this.count = count;
      this.changes = new Array(count);
      this.before = new Uint32Array(count);
      this.after = new Uint32Array(count);
      for (let k = 0; k < count; ++k) {
        const at = first + k * difference.bytes;
        this.changes[k] = difference.changes.get(bytes[at + difference.changeByte]);
        this.before[k] = words[(at >>> 2) + difference.before];
        this.after[k] = words[(at >>> 2) + difference.after];
      }
    }
  }

  return {
    ready,
    Schema,
    Comparison,
    DecodeError,
    // The module itself, once ready: for a build that adds its own exports to the page's.
    wasm: () => wasm,
  };
})();
