// The program's resolution against the queue run turn by turn, on generated and on large cases.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiset_map.h"
#include "case_names.h"
#include "libapiset/alias_resolution.h"
#include "queue_generator.h"
#include "queue_resolution.h"

namespace apiset {
namespace {

using model::QueueCase;

struct Outcome {
  Reason reason = Reason::kNone;
  NameRecords names;
};

std::size_t hostCount(const NameRecords& names) {
  std::size_t count = 0;
  for (const NameRecord& name : names) count += name.host ? 1 : 0;
  return count;
}

// Names are shown by id and strings by position: resolution moves strings, it never reads them.
std::string describe(const NameRecords& names) {
  std::ostringstream out;
  for (std::size_t id = 0; id < names.size(); ++id) {
    out << ' ' << id << "@" << names[id].name.position << "=>";
    if (names[id].host) {
      out << names[id].host->position << ':' << names[id].host->units;
    } else {
      out << '-';
    }
  }
  return out.str();
}

std::string describe(const QueueCase& c) {
  std::ostringstream out;
  out << "targets:";
  for (const Alias& entry : c.queue) {
    const std::optional<NameId> target = fixture::findName(c.index, entry.targetOffset);
    out << ' ' << entry.targetOffset << '=' << (target ? std::to_string(*target) : "-");
  }
  out << "\nnames:" << describe(c.names);
  out << "\nqueue:";
  for (const Alias& alias : c.queue) out << ' ' << alias.entry << "->" << alias.targetOffset;
  return out.str();
}

std::string describe(const Outcome& o) {
  return std::string(reasonName(o.reason)) + ',' + describe(o.names);
}

// Runs both on the case; on any difference, says what differs and prints the case.
::testing::AssertionResult agree(const QueueCase& c, Outcome& byQueue) {
  byQueue.names = c.names;
  byQueue.reason = model::resolveAliasesByQueue(c.index, c.queue, byQueue.names);

  Outcome byProgram{Reason::kNone, c.names};
  const Expected<std::vector<std::uint32_t>> targets =
      resolveAliases(c.index, model::ownIds(c.names), c.queue, byProgram.names);
  byProgram.reason = targets.status().reason;

  if (byProgram.reason != byQueue.reason || !model::sameNames(byProgram.names, byQueue.names)) {
    return ::testing::AssertionFailure()
           << "\nqueue:   " << describe(byQueue) << "\nprogram: " << describe(byProgram) << '\n'
           << describe(c);
  }
  if (targets && targets->size() != c.queue.size()) {
    return ::testing::AssertionFailure() << "aliases without a target after success\n"
                                         << describe(c);
  }
  return ::testing::AssertionSuccess();
}

// Which outcomes the generated cases reach, so that a generator that drifts towards trivial
// cases fails the test instead of passing it vacuously.
struct Reached {
  std::size_t successes = 0;
  std::size_t stalls = 0;
  std::size_t missingOffsets = 0;
  std::size_t partialFailures = 0;  // false after some aliases resolved
  std::size_t lateWinners = 0;      // a repeated name got its host from a later-queued alias

  void add(const QueueCase& c, const Outcome& o) {
    bool missing = false;
    for (const Alias& entry : c.queue) {
      missing |= !fixture::findName(c.index, entry.targetOffset);
    }
    if (o.reason == Reason::kNone) {
      ++successes;
    } else {
      ++(missing ? missingOffsets : stalls);
      if (hostCount(o.names) > hostCount(c.names)) ++partialFailures;
    }
    lateWinners += hasLateWinner(c, o) ? 1 : 0;
  }

  // The first-queued alias of a name gave it its host unless the name's host differs from that
  // of the alias's target: hosts never change once given.
  static bool hasLateWinner(const QueueCase& c, const Outcome& o) {
    std::vector<std::size_t> seen(c.names.size());
    for (const Alias& alias : c.queue) ++seen[alias.entry];
    for (const Alias& alias : c.queue) {
      if (seen[alias.entry] < 2 || c.names[alias.entry].host) continue;
      seen[alias.entry] = 0;  // only the first alias of each name
      const std::optional<NameId> target = fixture::findName(c.index, alias.targetOffset);
      if (!target) continue;
      const MaybeSpan& targetHost = o.names[*target].host;
      const MaybeSpan& host = o.names[alias.entry].host;
      if (targetHost && host && !model::sameString(*host, *targetHost)) return true;
    }
    return false;
  }
};

struct GeneratedRun {
  const char* name;
  std::uint32_t seed;
  std::size_t count;
  bool fromBytes;  // byte strings drawn from the seed, as a fuzzer would pass them
};

using test::operator<<;

class GeneratedQueues : public ::testing::TestWithParam<GeneratedRun> {};

TEST_P(GeneratedQueues, ResolveAsTheQueueDoes) {
  const GeneratedRun& run = GetParam();
  std::mt19937 byteSource(run.seed);
  std::vector<std::uint8_t> bytes;
  Reached reached;
  for (std::size_t n = 0; n < run.count; ++n) {
    QueueCase c;
    if (run.fromBytes) {
      // Up to 96 bytes: shorter strings than the generator reads end in its zero padding.
      bytes.resize(byteSource() % 97);
      for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(byteSource());
      c = model::queueCaseFromBytes(bytes.data(), bytes.size());
    } else {
      c = model::queueCaseFromSeed(run.seed + static_cast<std::uint32_t>(n));
    }
    Outcome byQueue;
    const ::testing::AssertionResult same = agree(c, byQueue);
    if (!same) {
      ADD_FAILURE() << "case " << n << same.message();
      return;
    }
    reached.add(c, byQueue);
  }
  // Floors well below what the generator reaches (late winners are rarest, near one in 150).
  EXPECT_GT(reached.successes, run.count / 100);
  EXPECT_GT(reached.stalls, run.count / 100);
  EXPECT_GT(reached.missingOffsets, run.count / 100);
  EXPECT_GT(reached.partialFailures, run.count / 100);
  EXPECT_GT(reached.lateWinners, run.count / 1000);
}

INSTANTIATE_TEST_SUITE_P(Runs, GeneratedQueues,
                         ::testing::Values(GeneratedRun{"Seeds", 1, 40000, false},
                                           GeneratedRun{"ByteStrings", 20240601, 40000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeneratedQueues, AnEmptyByteStringBuildsACase) {
  const QueueCase c = model::queueCaseFromBytes(nullptr, 0);
  Outcome byQueue;
  EXPECT_TRUE(agree(c, byQueue));
}

// Large cases, beyond the generator's small pool, where the order of sweeps decides the result.
struct LargeCase {
  const char* name;
  std::function<QueueCase()> build;
};

// A name that the case does not hold yet, without a host, as decoding would add it. Its string
// lies past chainCase's names and host, where no other name's does.
NameId addName(QueueCase& c, std::uint32_t units) {
  const auto id = static_cast<NameId>(c.names.size());
  c.names.push_back(NameRecord{TextSpan{0x01000000 + 64 * id, units}, std::nullopt});
  return id;
}

// Offsets of chainCase's links are multiples of 16; these lie between them.
constexpr std::uint32_t kMissingOffset = 8;

QueueCase chainWithMissingOffsetAt(std::size_t length, bool worstOrder, std::size_t position) {
  QueueCase c = model::chainCase(length, worstOrder);
  c.queue.insert(c.queue.begin() + static_cast<std::ptrdiff_t>(position),
                 Alias{addName(c, 25), kMissingOffset});  // "api-ms-win-missing-l1-1-0"
  return c;
}

// A cycle of aliases interleaved with a worst-order chain: the chain resolves, the cycle stalls.
QueueCase chainBesideCycle(std::size_t length) {
  QueueCase c = model::chainCase(length, true);
  const std::uint32_t base = 16 * static_cast<std::uint32_t>(length + 2);
  std::vector<NameId> cycle;  // "cycle-<k>"
  for (std::size_t k = 0; k < length; ++k) {
    cycle.push_back(addName(c, static_cast<std::uint32_t>(6 + std::to_string(k).size())));
    c.index.emplace(base + 16 * static_cast<std::uint32_t>(k), cycle.back());
  }
  Aliases mixed;
  for (std::size_t k = 0; k < length; ++k) {
    mixed.push_back(c.queue[k]);
    const std::size_t next = (k + 1) % length;
    mixed.push_back({cycle[k], base + 16 * static_cast<std::uint32_t>(next)});
  }
  c.queue = mixed;
  return c;
}

// Aliases of one name, one to each link of a worst-order chain, half queued before the chain and
// half after: the alias whose target gets its host first, counted in sweeps, gives the name.
QueueCase oneNameAliasingEveryLink(std::size_t length) {
  QueueCase c = model::chainCase(length, true);
  const Aliases chain = c.queue;
  const NameId contested = addName(c, 27);  // "api-ms-win-contested-l1-1-0"
  std::deque<Alias> queue;
  for (std::size_t k = 0; k < length; ++k) {
    const Alias alias{contested, 16 * static_cast<std::uint32_t>(k + 1)};
    if (k % 2 == 0) {
      queue.push_front(alias);
    } else {
      queue.push_back(alias);
    }
    if (k == length / 2) queue.insert(queue.end(), chain.begin(), chain.end());
  }
  c.queue.assign(queue.begin(), queue.end());
  return c;
}

class LargeQueues : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeQueues, ResolveAsTheQueueDoes) {
  Outcome byQueue;
  EXPECT_TRUE(agree(GetParam().build(), byQueue));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargeQueues,
    ::testing::Values(
        LargeCase{"ChainInTheWorstOrder", [] { return model::chainCase(1000, true); }},
        LargeCase{"ChainInTheBestOrder", [] { return model::chainCase(1000, false); }},
        LargeCase{"WorstOrderChainBeforeAMissingOffset",
                  [] { return chainWithMissingOffsetAt(1000, true, 1000); }},
        LargeCase{"BestOrderChainAroundAMissingOffset",
                  [] { return chainWithMissingOffsetAt(1000, false, 500); }},
        LargeCase{"ChainBesideACycle", [] { return chainBesideCycle(1000); }},
        LargeCase{"OneNameAliasingEveryLink", [] { return oneNameAliasingEveryLink(1000); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
