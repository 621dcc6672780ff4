"use strict";
// The library in WebAssembly (apiset_web.cpp) as the page uses it: strings into and out of its
// memory, and a decoded module whose table the library's own arrays hold, read in place in the
// layout that the wasm reports, so that only the rows asked for become JavaScript strings.

const apisetLibrary = (() => {
  let wasm = null;
  // Where each array's fields lie, in words, as the library's types lay them out.
  let arrays = null;
  // Bytes of modules and binaries that the instance may hold together (apiset_largest_total),
  // and those it holds.
  let largestTotal = 0;
  let held = 0;
  // Set when a call into the instance failed past its own checks (an abort, memory exhausted):
  // nothing in it is to be trusted, and the next module needs a fresh instance (renew).
  let broken = false;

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
      import: {
        words: wasm._apiset_import_words(),
        kind: wasm._apiset_import_kind(),
        name: wasm._apiset_import_name(),
        nameBytes: wasm._apiset_import_name_bytes(),
        symbol: wasm._apiset_import_symbol(),
        symbolBytes: wasm._apiset_import_symbol_bytes(),
        loadsItself: wasm._apiset_import_loads_itself(),
        host: wasm._apiset_import_host(),
        hostUnits: wasm._apiset_import_host_units(),
        why: wasm._apiset_import_why(),
      },
    };
  }

  // The wasm is compiled synchronously (it is small, and a data: URL would otherwise be fetched,
  // which the page's policy forbids), so the factory may give the module itself.
  function instantiate() {
    return Promise.resolve().then(() => createApisetModule()).then((module) => {
      wasm = module;
      arrays = arrayLayout();
      largestTotal = wasm._apiset_largest_total();
      held = 0;
      broken = false;
    });
  }
  const ready = instantiate();

  // A fresh instance in place of the current one, whose memory goes with everything in it: the
  // objects made in it are not to be used again.
  function renew() {
    wasm = null;
    return instantiate();
  }

  // Counts in the page's one form: groups of three digits joined by commas, whatever the locale.
  function grouped(count) {
    return String(count).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  }

  // A failure of the instance itself, not of the bytes: it cannot be used again.
  class InstanceError extends Error {
    constructor(error) {
      super(`the page's decoder stopped (${error && error.message || error}); ` +
            "it starts afresh for the next module");
      this.reason = this.message;
    }
  }

  // Runs work in the instance; a failure that is not one of the library's own answers breaks it.
  function guarded(work) {
    try {
      return work();
    } catch (error) {
      if (error instanceof DecodeError) throw error;
      broken = true;
      throw new InstanceError(error);
    }
  }

  // Refuses, before anything is read into the instance, what would not fit in it beside what it
  // holds; what says what the bytes are for in the message.
  function checkRoom(size, what) {
    if (broken) throw new InstanceError("broken by an earlier failure");
    if (size > largestTotal - held) {
      const room = Math.max(0, largestTotal - held);
      throw new LimitError(held === 0
        ? `too large for this page (${grouped(size)} bytes; it opens at most ${grouped(room)})`
        : `too large ${what} (${grouped(size)} bytes; at most ${grouped(room)} more fit)`);
    }
  }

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

  // Bytes that are each a code unit (Latin-1), as the loader widens a binary's DLL names.
  function bytesAt(address, count) {
    const bytes = wasm.HEAPU8;
    let out = "";
    for (let start = 0; start < count; start += 4096) {
      out += String.fromCharCode.apply(null,
                                       bytes.subarray(address + start,
                                                      address + Math.min(count, start + 4096)));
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
    const address = wasm._malloc(2 * text.length + 2) >>> 0;
    const bytes = wasm.HEAPU8;
    for (let k = 0; k < text.length; ++k) {
      const unit = text.charCodeAt(k);
      bytes[address + 2 * k] = unit & 0xff;
      bytes[address + 2 * k + 1] = unit >> 8;
    }
    return address;
  }

  class DecodeError extends Error {
    constructor(reason, offset) {
      super(`${reason} at byte ${offset}`);
      this.reason = reason;
      this.offset = offset;
    }
  }

  // Bytes refused for their size, before they are read into the instance: no byte position.
  class LimitError extends DecodeError {
    constructor(reason) {
      super(reason, undefined);
      this.message = reason;
    }
  }

  // A decoded module, held in WebAssembly memory until free(). Its arrays stay where they are
  // while it lives, but memory may grow and move its views, so every read takes HEAPU32 anew.
  class Schema {
    static fromBytes(bytes, what = "to compare with the open module") {
      checkRoom(bytes.length, what);
      return guarded(() => {
        const handle = wasm._apiset_new(bytes.length);
        wasm.HEAPU8.set(bytes, wasm._apiset_bytes(handle) >>> 0);
        if (!wasm._apiset_decode(handle)) {
          const error = new DecodeError(cString(wasm._apiset_reason()), wasm._apiset_offset());
          // What the bytes are instead, as SchemaError.what: the message begins with it.
          error.what = cString(wasm._apiset_kind_text(handle));
          if (error.what) error.message = `${error.what}: ${error.message}`;
          wasm._apiset_delete(handle);
          throw error;
        }
        return new Schema(handle, bytes.length);
      });
    }

    constructor(handle, size) {
      this.instance = wasm;
      this.size = size;
      held += size;
      this.handle = handle;
      this.base = wasm._apiset_bytes(handle) >>> 0;
      this.count = wasm._apiset_line_count(handle);
      this.layout = wasm._apiset_layout(handle) === 7 ? "windows7" : "windows10";
      this.version = wasm._apiset_version(handle) >>> 0;
      this.importerEntries = wasm._apiset_importer_entries(handle);
      this.lines = wasm._apiset_lines(handle) >>> 2;
      this.importerLines = wasm._apiset_importer_lines(handle) >>> 2;
      this.ranges = wasm._apiset_range_total(handle) ? wasm._apiset_ranges(handle) >>> 2 : -1;
    }

    free() {
      if (this.instance !== wasm || broken) return;
      wasm._apiset_delete(this.handle);
      held -= this.size;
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

    // Makes ahead what the filter needs, which its first query would make otherwise.
    prepareFilter() {
      guarded(() => wasm._apiset_prepare_filter(this.handle));
    }

    // The rows that match query, or null for every row.
    filter(query) {
      if (query === "") return null;
      return guarded(() => {
        const address = unitsOf(query);
        const count = wasm._apiset_filter(this.handle, address, query.length) >>> 0;
        wasm._free(address);
        const first = wasm._apiset_matches(this.handle) >>> 2;
        return wasm.HEAPU32.slice(first, first + count);
      });
    }

    // The loader's answer: {host, apiSet} (the name of the table's line that gave the host, when
    // found), {why} when unresolved, or {failure, offset} when the module's lookup structures do
    // not decode.
    resolve(name, importer) {
      return guarded(() => {
        const nameAt = unitsOf(name);
        const importerAt = unitsOf(importer);
        const why = wasm._apiset_resolve(this.handle, nameAt, name.length, importerAt,
                                         importer.length);
        wasm._free(nameAt);
        wasm._free(importerAt);
        if (why < 0) {
          return {failure: cString(wasm._apiset_reason()), offset: wasm._apiset_offset()};
        }
        if (why > 0) return {why: cString(wasm._apiset_unresolved_name(why))};
        return {host: textAt(wasm._apiset_resolved_host() >>> 0,
                             wasm._apiset_resolved_host_units()),
                apiSet: textAt(wasm._apiset_resolved_api_set() >>> 0,
                               wasm._apiset_resolved_api_set_units())};
      });
    }
  }

  // The library's comparison of two decoded modules, in table order: line k's change ("added",
  // "removed" or "rehosted") and its rows in before and after (that of the side without it is
  // not to be read).
  class Comparison {
    constructor(before, after) {
      const count = guarded(() => wasm._apiset_compare(before.handle, after.handle) >>> 0);
      const {difference} = arrays;
      const first = wasm._apiset_comparison() >>> 0;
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

  class BinaryError extends DecodeError {
    // kind: "not a Windows module (...)" for bytes that are no PE, else "". It says what the
    // reason would say again ("not a PE image"), with where, so the message is the kind alone.
    constructor(reason, offset, kind) {
      super(reason, offset);
      this.kind = kind;
      if (kind) this.message = kind;
    }
  }

  // A binary's imports, delay loads and forwarders, held in WebAssembly memory until free(), each
  // resolved by a schema's Resolver with the binary's file name as the importer (resolve()). Its
  // rows point into the schema too: resolve it again before reading them with another schema.
  class Binary {
    static fromBytes(bytes) {
      checkRoom(bytes.length, "to open beside the module");
      return guarded(() => {
        const handle = wasm._apiset_binary_new(bytes.length);
        wasm.HEAPU8.set(bytes, wasm._apiset_binary_bytes(handle) >>> 0);
        if (!wasm._apiset_binary_read(handle)) {
          const error = new BinaryError(cString(wasm._apiset_reason()), wasm._apiset_offset(),
                                        cString(wasm._apiset_binary_kind_text(handle)));
          wasm._apiset_binary_delete(handle);
          throw error;
        }
        return new Binary(handle, bytes.length);
      });
    }

    constructor(handle, size) {
      this.instance = wasm;
      this.size = size;
      held += size;
      this.handle = handle;
      this.count = 0;
      this.rows = 0;
    }

    free() {
      if (this.instance !== wasm || broken) return;
      wasm._apiset_binary_delete(this.handle);
      held -= this.size;
    }

    // Resolves every name by schema, importer the binary's file name; throws a DecodeError when
    // the schema's lookup structures do not decode.
    resolve(schema, importer) {
      const count = guarded(() => {
        const address = unitsOf(importer);
        const rows = wasm._apiset_binary_resolve(this.handle, schema.handle, address,
                                                 importer.length);
        wasm._free(address);
        return rows;
      });
      if (count < 0) {
        this.count = 0;
        throw new DecodeError(cString(wasm._apiset_reason()), wasm._apiset_offset());
      }
      this.count = count;
      this.rows = wasm._apiset_binary_rows(this.handle) >>> 2;
    }

    // Row k: {kind, name, symbol, host} with host the module that loads (the name itself when
    // it is no API set name), or {kind, name, symbol, why} when it has none.
    row(k) {
      const words = wasm.HEAPU32;
      const fields = arrays.import;
      const at = this.rows + k * fields.words;
      const item = {
        kind: cString(wasm._apiset_import_kind_name(words[at + fields.kind])),
        name: bytesAt(words[at + fields.name], words[at + fields.nameBytes]),
        symbol: bytesAt(words[at + fields.symbol], words[at + fields.symbolBytes]),
      };
      if (words[at + fields.loadsItself]) {
        item.host = item.name;
      } else if (words[at + fields.why]) {
        item.why = cString(wasm._apiset_unresolved_name(words[at + fields.why]));
      } else {
        item.host = textAt(words[at + fields.host], words[at + fields.hostUnits]);
      }
      return item;
    }

    // The rows that match query, or null for every row.
    filter(query) {
      if (query === "") return null;
      return guarded(() => {
        const address = unitsOf(query);
        const count = wasm._apiset_binary_filter(this.handle, address, query.length) >>> 0;
        wasm._free(address);
        const first = wasm._apiset_binary_matches(this.handle) >>> 2;
        return wasm.HEAPU32.slice(first, first + count);
      });
    }
  }

  return {
    ready,
    renew,
    broken: () => broken,
    // The most bytes that a fresh instance opens: the largest module.
    largestModule: () => largestTotal,
    checkRoom,
    grouped,
    Schema,
    Comparison,
    Binary,
    DecodeError,
    LimitError,
    // The module itself, once ready: for a build that adds its own exports to the page's.
    wasm: () => wasm,
  };
})();
