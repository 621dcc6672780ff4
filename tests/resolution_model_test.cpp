// The program's resolution against the queue run turn by turn, on generated and on large cases.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deferred_resolution.h"
#include "queue_generator.h"
#include "queue_resolution.h"

namespace apiset {
namespace {

using model::QueueCase;

struct Outcome {
  bool ok = false;
  ApiSetMap map;
};

std::string narrow(const Utf16String& text) {
  std::string out;
  for (const char16_t unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
  return out;
}

std::string describe(const QueueCase& c) {
  std::ostringstream out;
  out << "index:";
  for (const auto& [offset, name] : c.index) out << ' ' << offset << '=' << narrow(name);
  out << "\ninitial:";
  for (const auto& [name, host] : c.initial) out << ' ' << narrow(name) << "=>" << narrow(host);
  out << "\nqueue:";
  for (const DeferredEntry& entry : c.queue) {
    out << ' ' << narrow(entry.name) << "->" << entry.refNameOffset;
  }
  return out.str();
}

std::string describe(const Outcome& o) {
  std::ostringstream out;
  out << (o.ok ? "true" : "false") << ',';
  for (const auto& [name, host] : o.map) out << ' ' << narrow(name) << "=>" << narrow(host);
  return out.str();
}

// Runs both on the case; on any difference, says what differs and prints the case.
::testing::AssertionResult agree(const QueueCase& c, Outcome& byQueue) {
  DeferredQueue modelQueue = c.queue;
  byQueue.map = c.initial;
  byQueue.ok = model::resolveDeferredByQueue(c.index, modelQueue, byQueue.map);

  DeferredQueue queue = c.queue;
  Outcome byProgram{false, c.initial};
  byProgram.ok = resolveDeferred(c.index, queue, byProgram.map);

  if (byProgram.ok != byQueue.ok || byProgram.map != byQueue.map) {
    return ::testing::AssertionFailure()
           << "\nqueue:   " << describe(byQueue) << "\nprogram: " << describe(byProgram) << '\n'
           << describe(c);
  }
  if (byProgram.ok && !queue.empty()) {
    return ::testing::AssertionFailure() << "entries left after success\n" << describe(c);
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
    for (const DeferredEntry& entry : c.queue) missing |= c.index.count(entry.refNameOffset) == 0;
    if (o.ok) {
      ++successes;
    } else {
      ++(missing ? missingOffsets : stalls);
      if (o.map.size() > c.initial.size()) ++partialFailures;
    }
    lateWinners += hasLateWinner(c, o) ? 1 : 0;
  }

  // The first-queued alias of a name gave it its host unless the name's host differs from that
  // of the alias's target: hosts never change once given.
  static bool hasLateWinner(const QueueCase& c, const Outcome& o) {
    std::map<Utf16String, std::size_t> seen;
    for (const DeferredEntry& entry : c.queue) ++seen[entry.name];
    for (const DeferredEntry& entry : c.queue) {
      if (seen[entry.name] < 2 || c.initial.count(entry.name) != 0) continue;
      seen[entry.name] = 0;  // only the first alias of each name
      const auto target = c.index.find(entry.refNameOffset);
      if (target == c.index.end()) continue;
      const auto targetHost = o.map.find(target->second);
      const auto host = o.map.find(entry.name);
      if (targetHost != o.map.end() && host != o.map.end() && host->second != targetHost->second) {
        return true;
      }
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

void PrintTo(const GeneratedRun& run, std::ostream* os) { *os << run.name; }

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

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

Utf16String numbered(const char* prefix, std::size_t k) {
  const std::string text = prefix + std::to_string(k);
  return Utf16String(text.begin(), text.end());
}

// Offsets of chainCase's links are multiples of 16; these lie between them.
constexpr std::uint32_t kMissingOffset = 8;

QueueCase chainWithMissingOffsetAt(std::size_t length, bool worstOrder, std::size_t position) {
  QueueCase c = model::chainCase(length, worstOrder);
  c.queue.insert(c.queue.begin() + static_cast<std::ptrdiff_t>(position),
                 DeferredEntry{u"api-ms-win-missing-l1-1-0", kMissingOffset});
  return c;
}

// A cycle of aliases interleaved with a worst-order chain: the chain resolves, the cycle stalls.
QueueCase chainBesideCycle(std::size_t length) {
  QueueCase c = model::chainCase(length, true);
  const std::uint32_t base = 16 * static_cast<std::uint32_t>(length + 2);
  for (std::size_t k = 0; k < length; ++k) {
    c.index.emplace(base + 16 * static_cast<std::uint32_t>(k), numbered("cycle-", k));
  }
  DeferredQueue mixed;
  for (std::size_t k = 0; k < length; ++k) {
    mixed.push_back(c.queue[k]);
    const std::size_t next = (k + 1) % length;
    mixed.push_back({numbered("cycle-", k), base + 16 * static_cast<std::uint32_t>(next)});
  }
  c.queue = mixed;
  return c;
}

// Aliases of one name, one to each link of a worst-order chain, half queued before the chain and
// half after: the alias whose target gets its host first, counted in sweeps, gives the name.
QueueCase oneNameAliasingEveryLink(std::size_t length) {
  QueueCase c = model::chainCase(length, true);
  const DeferredQueue chain = c.queue;
  c.queue.clear();
  for (std::size_t k = 0; k < length; ++k) {
    const DeferredEntry alias{u"api-ms-win-contested-l1-1-0",
                              16 * static_cast<std::uint32_t>(k + 1)};
    if (k % 2 == 0) {
      c.queue.push_front(alias);
    } else {
      c.queue.push_back(alias);
    }
    if (k == length / 2) c.queue.insert(c.queue.end(), chain.begin(), chain.end());
  }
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
