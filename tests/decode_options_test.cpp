#include "apiset/options.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiset/resolver.h"
#include "apiset/schema.h"
#include "libapiset/apiset_types.h"
#include "libapiset/namespace.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

// Work memory that counts what it gives and takes back, from any thread, and runs out after
// budget bytes.
class CountingMemory final : public WorkMemory {
 public:
  explicit CountingMemory(std::size_t budget = ~std::size_t{0}) : budget_(budget) {}

  void* allocate(std::size_t size, std::size_t alignment) override {
    const std::lock_guard<std::mutex> lock(guard_);
    if (size > budget_ - given_) throw std::bad_alloc();
    void* const block = ::operator new(size, std::align_val_t(alignment));
    given_ += size;
    live_ += size;
    ++blocks_;
    if (size > largest_) largest_ = size;
    return block;
  }
  void deallocate(void* block, std::size_t size, std::size_t alignment) noexcept override {
    const std::lock_guard<std::mutex> lock(guard_);
    live_ -= size;
    ::operator delete(block, std::align_val_t(alignment));
  }

  std::size_t given() const { return given_; }
  std::size_t live() const { return live_; }
  std::size_t blocks() const { return blocks_; }
  std::size_t largest() const { return largest_; }

 private:
  std::mutex guard_;
  const std::size_t budget_;
  std::size_t given_ = 0;
  std::size_t live_ = 0;
  std::size_t blocks_ = 0;
  std::size_t largest_ = 0;
};

// Enough entries for a large table's arrays, named out of table order, with importer-specific
// entries and aliases among them.
constexpr std::size_t kCount = 80000;

const fixture::BuiltImage& largeImage() {
  static const fixture::BuiltImage built = [] {
    std::vector<fixture::ApiSetSpec> apiSets;
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::string digits = std::to_string(i * 7919 % kCount);
      const std::u16string name =
          u"api-ms-win-options-l" + std::u16string(digits.begin(), digits.end()) + u"-1-0";
      if (i % 13 == 4) {
        apiSets.push_back(fixture::importerSpecific(name, u"default.dll", u"app.exe", u"own.dll"));
      } else if (i % 17 == 6) {
        apiSets.push_back(fixture::alias(name, i - 1));
      } else {
        apiSets.push_back(fixture::single(name, u"host.dll"));
      }
    }
    return fixture::buildImage(apiSets);
  }();
  return built;
}

using Lines = std::vector<std::pair<std::u16string, std::u16string>>;

Lines linesOf(const Table& table) {
  Lines lines;
  for (const Redirection& line : table) lines.emplace_back(line.name.str(), line.host.str());
  return lines;
}

// What the decoding calls give, as far as the options may not change it.
struct Outcome {
  Lines table;
  std::size_t schemaEntries = 0;
  std::u16string resolved;

  bool operator==(const Outcome& other) const {
    return table == other.table && schemaEntries == other.schemaEntries &&
           resolved == other.resolved;
  }
};

Outcome decodeWith(const DecodeOptions& options, const CountingMemory* memory) {
  const fixture::BuiltImage& built = largeImage();
  const std::uint8_t* const data = built.bytes.data();
  const std::size_t size = built.bytes.size();
  Outcome outcome;
  const auto expectNoneLive = [memory](const char* call) {
    if (memory != nullptr) {
      EXPECT_EQ(memory->live(), 0u) << call << " kept work memory";
    }
  };
  const Expected<Table> table = readCompactTable(data, size, options);
  EXPECT_TRUE(table);
  expectNoneLive("readCompactTable");
  outcome.table = linesOf(*table);
  const Expected<std::vector<Redirection>> wide = readTable(data, size, options);
  EXPECT_TRUE(wide);
  EXPECT_EQ(wide->size(), table->size());
  const Expected<Schema> schema = readSchema(data, size, options);
  EXPECT_TRUE(schema);
  expectNoneLive("readSchema");
  outcome.schemaEntries = schema->entries.size();
  const Expected<Resolver> resolver = Resolver::make(data, size, options);
  EXPECT_TRUE(resolver);
  expectNoneLive("Resolver::make");
  const Resolution r = resolver->resolve(u"api-ms-win-options-l4-1-0.dll", u"app.exe");
  outcome.resolved = r.host.str();
  return outcome;
}

// The work arrays of a large table come from the memory given, all of it given back before each
// call returns; the outcome is the default call's, whatever threads says (it is ignored).
TEST(DecodeOptions, LargeWorkArraysComeFromTheMemoryGiven) {
  const Outcome plain = decodeWith(DecodeOptions{}, nullptr);
  ASSERT_EQ(plain.table.size(), kCount);
  for (const unsigned threads : {0u, kDefaultThreads, 7u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    CountingMemory memory;
    DecodeOptions options;
    options.threads = threads;
    options.memory = &memory;
    EXPECT_TRUE(decodeWith(options, &memory) == plain);
    // The entries as read and the names' records, each an array of the table's size.
    EXPECT_GE(memory.largest(), kCount * sizeof(NameRecord));
    EXPECT_GE(memory.given(), 4 * kCount * (sizeof(TextSpan) + sizeof(Win7Entry)));
  }
}

// A memory that runs out at any point stops the call with what it throws and gets back all it
// gave; what a call takes is the same from run to run, so a budget of exactly that is enough.
TEST(DecodeOptions, MemoryThatRunsOutStopsTheCallAndGetsEverythingBack) {
  const fixture::BuiltImage& built = largeImage();
  DecodeOptions options;
  CountingMemory unbounded;
  options.memory = &unbounded;
  ASSERT_TRUE(readCompactTable(built.bytes.data(), built.bytes.size(), options));
  const std::size_t needed = unbounded.given();
  for (const std::size_t budget : {std::size_t{0}, needed / 3, needed * 3 / 4, needed - 1}) {
    SCOPED_TRACE(::testing::Message() << "budget " << budget << " of " << needed);
    CountingMemory memory(budget);
    options.memory = &memory;
    EXPECT_THROW((void)readCompactTable(built.bytes.data(), built.bytes.size(), options),
                 std::bad_alloc);
    EXPECT_EQ(memory.live(), 0u);
  }
  CountingMemory exact(needed);
  options.memory = &exact;
  EXPECT_TRUE(readCompactTable(built.bytes.data(), built.bytes.size(), options));
  EXPECT_EQ(exact.live(), 0u);
}

}  // namespace
}  // namespace apiset
