// The program's alias resolution against the queue run turn by turn, on queues built from the
// fuzzer's bytes: both must give the same result and leave the same map.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "deferred_resolution.h"
#include "queue_generator.h"
#include "queue_resolution.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const apiset::model::QueueCase c = apiset::model::queueCaseFromBytes(data, size);

  apiset::DeferredQueue queue = c.queue;
  apiset::ApiSetMap map = c.initial;
  const bool resolved = apiset::resolveDeferred(c.index, queue, map);

  apiset::DeferredQueue modelQueue = c.queue;
  apiset::ApiSetMap modelMap = c.initial;
  const bool modelResolved = apiset::model::resolveDeferredByQueue(c.index, modelQueue, modelMap);

  if (resolved != modelResolved) {
    std::fprintf(stderr, "resolution_fuzzer: resolveDeferred gives %d, the queue %d\n", resolved,
                 modelResolved);
    std::abort();
  }
  if (map != modelMap) {
    std::fprintf(stderr, "resolution_fuzzer: the maps differ (%zu and %zu entries)\n", map.size(),
                 modelMap.size());
    std::abort();
  }
  return 0;
}
