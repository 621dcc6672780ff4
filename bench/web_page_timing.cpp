// The benchmark page's one export beside the page's own (bench/web_page.sh): the wasm readTable
// alone, to set against the native one.

#include <emscripten/emscripten.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "apiset/schema.h"

// Milliseconds per readTable call over size bytes at data, the mean of calls repeated for about
// a second after one that pays for first touch.
extern "C" EMSCRIPTEN_KEEPALIVE double apiset_time_read_table(const std::uint8_t* data,
                                                              std::uint32_t size) {
  using Clock = std::chrono::steady_clock;
  (void)apiset::readTable(data, size);
  const Clock::time_point start = Clock::now();
  std::uint32_t calls = 0;
  Clock::duration spent{};
  do {
    (void)apiset::readTable(data, size);
    ++calls;
    spent = Clock::now() - start;
  } while (spent < std::chrono::seconds(1));
  return std::chrono::duration<double, std::milli>(spent).count() / calls;
}
