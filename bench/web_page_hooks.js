"use strict";
// The benchmark page's additions (bench/web_page_bench.py), run after the page's own scripts:
// the moments of the last module's opening, in window.apisetTimings (start, set by the driver as
// it drops the file; read, when its bytes are in and decoding starts; decoded; drawn, after the
// first frame with its rows), and window.apisetTimeReadTable(), the wasm readTable alone on it.

(function () {
  const timings = {};
  window.apisetTimings = timings;
  let opened = null;
  const {Schema} = apisetLibrary;
  const fromBytes = Schema.fromBytes;
  Schema.fromBytes = (bytes) => {
    timings.read = performance.now();
    const schema = fromBytes.call(Schema, bytes);
    timings.decoded = performance.now();
    opened = {base: schema.base, size: bytes.length};
    // The page draws its rows in this same task, before the frame that this waits for.
    requestAnimationFrame(() => setTimeout(() => {
      timings.drawn = performance.now();
    }));
    return schema;
  };
  window.apisetTimeReadTable = () =>
    apisetLibrary.wasm()._apiset_time_read_table(opened.base, opened.size);
})();
