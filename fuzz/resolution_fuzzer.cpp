// The program's alias resolution against the queue run turn by turn, on queues built from the
// fuzzer's bytes: both must give the same result and leave every name with the same host.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "libapiset/alias_resolution.h"
#include "queue_generator.h"
#include "queue_resolution.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const apiset::model::QueueCase c = apiset::model::queueCaseFromBytes(data, size);

  apiset::NameRecords names = c.names;
  const apiset::Reason resolved =
      apiset::resolveAliases(c.index, apiset::model::ownIds(names), c.queue, names).status().reason;

  apiset::NameRecords modelNames = c.names;
  const apiset::Reason modelResolved =
      apiset::model::resolveAliasesByQueue(c.index, c.queue, modelNames);

  if (resolved != modelResolved) {
    std::fprintf(stderr, "resolution_fuzzer: resolveAliases gives %s, the queue %s\n",
                 apiset::reasonName(resolved), apiset::reasonName(modelResolved));
    std::abort();
  }
  if (!apiset::model::sameNames(names, modelNames)) {
    for (std::size_t id = 0; id < names.size() && id < modelNames.size(); ++id) {
      if (apiset::model::sameHost(names[id].host, modelNames[id].host)) continue;
      std::fprintf(stderr, "resolution_fuzzer: name %zu has host at %ld, the queue's at %ld\n", id,
                   names[id].host ? static_cast<long>(names[id].host->position) : -1L,
                   modelNames[id].host ? static_cast<long>(modelNames[id].host->position) : -1L);
    }
    std::fprintf(stderr, "resolution_fuzzer: the tables differ (%zu and %zu names)\n", names.size(),
                 modelNames.size());
    std::abort();
  }
  return 0;
}
