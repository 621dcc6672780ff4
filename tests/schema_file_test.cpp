#include "schema_file/schema_location.h"
#include "schema_file/schema_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <system_error>

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>
#include "case_names.h"
#include "schema_fixture.h"
#include "test_support.h"

namespace apiset {
namespace {

using test::CountingQueries;
using test::TempDirectory;
using test::u16;
using test::writeFile;

struct JoinCase {
  std::u16string directory;
  std::u16string name;
  std::u16string joined;
};

class JoinPath : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, FollowsWindowsSeparatorRules) {
  EXPECT_EQ(joinPath(GetParam().directory, GetParam().name), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinPath,
                         ::testing::Values(JoinCase{u"C:\\Windows\\System32", u"apisetschema.dll",
                                                    u"C:\\Windows\\System32\\apisetschema.dll"},
                                           JoinCase{u"C:\\", u"Sysnative", u"C:\\Sysnative"},
                                           JoinCase{u"C:", u"Sysnative", u"C:Sysnative"},
                                           JoinCase{u"/mnt/c/", u"x", u"/mnt/c/x"},
                                           JoinCase{u"/mnt/c", u"x", u"/mnt/c\\x"},
                                           JoinCase{u"", u"x", u"x"}, JoinCase{u"dir", u"", u"dir"},
                                           JoinCase{u"dir", u"\\x", u"dir\\x"},
                                           JoinCase{u"dir", u"/x", u"dir/x"},
                                           JoinCase{u"dir\\", u"\\x", u"dir\\\\x"}));

class SchemaLocation : public ::testing::Test {
 protected:
  std::u16string system() const { return u16(root_.path() / "System32"); }
  std::u16string windows() const { return u16(root_.path()); }
  void putModule(const std::filesystem::path& directory) {
    writeFile(directory / "apisetschema.dll", {1, 2, 3});
  }
  TempDirectory root_;
};

TEST_F(SchemaLocation, FoundInTheSystemDirectoryWithoutAskingForTheWindowsDirectory) {
  putModule(root_.path() / "System32");
  putModule(root_.path() / "Sysnative");
  CountingQueries queries(system(), windows());
  std::u16string directory = u"stale";
  ASSERT_TRUE(locateSchemaFile(queries, u"apisetschema.dll", directory));
  EXPECT_EQ(directory, system());
  EXPECT_EQ(queries.systemCalls, 1);
  EXPECT_EQ(queries.windowsCalls, 0);
}

TEST_F(SchemaLocation, FoundOnlyUnderSysnative) {
  putModule(root_.path() / "Sysnative");
  CountingQueries queries(system(), windows());
  std::u16string directory;
  ASSERT_TRUE(locateSchemaFile(queries, u"apisetschema.dll", directory));
  EXPECT_EQ(directory, windows() + u"\\Sysnative");
}

TEST_F(SchemaLocation, SysnativeStillProbedWhenTheSystemQueryFails) {
  putModule(root_.path() / "Sysnative");
  CountingQueries queries(u"", windows());
  std::u16string directory;
  ASSERT_TRUE(locateSchemaFile(queries, u"apisetschema.dll", directory));
  EXPECT_EQ(directory, windows() + u"\\Sysnative");
}

TEST_F(SchemaLocation, NotFoundWhenBothQueriesFail) {
  putModule(root_.path() / "System32");
  CountingQueries queries(u"", u"");
  std::u16string directory;
  EXPECT_FALSE(locateSchemaFile(queries, u"apisetschema.dll", directory));
  EXPECT_EQ(queries.systemCalls, 1);
  EXPECT_EQ(queries.windowsCalls, 1);
}

TEST_F(SchemaLocation, NotFoundInEitherPlace) {
  CountingQueries queries(system(), windows());
  std::u16string directory;
  EXPECT_FALSE(locateSchemaFile(queries, u"apisetschema.dll", directory));
}

TEST_F(SchemaLocation, DirectoryOfThatNameCountsAsFound) {
  std::filesystem::create_directories(root_.path() / "System32" / "apisetschema.dll");
  putModule(root_.path() / "Sysnative");
  CountingQueries queries(system(), windows());
  std::u16string directory;
  ASSERT_TRUE(locateSchemaFile(queries, u"apisetschema.dll", directory));
  EXPECT_EQ(directory, system());
  EXPECT_EQ(queries.windowsCalls, 0);
  SchemaImage image;
  EXPECT_FALSE(readSchemaImage(joinPath(directory, u"apisetschema.dll"), image));
}

TEST_F(SchemaLocation, DirectoryTextThatDoesNotFitTheBufferFailsTheQuery) {
  putModule(root_.path() / "Sysnative");
  CountingQueries queries(std::u16string(kDirectoryBufferSize, u'x'), windows());
  std::u16string directory;
  ASSERT_TRUE(locateSchemaFile(queries, u"apisetschema.dll", directory));
  EXPECT_EQ(directory, windows() + u"\\Sysnative");
}

TEST(SysnativeProbe, DriveRootWindowsDirectoryGetsNoSecondSeparator) {
  CountingQueries queries(u"", u"C:\\");
  std::u16string directory;
  EXPECT_FALSE(probeSysnativeDirectory(queries, u"apisetschema.dll", directory));
  EXPECT_EQ(directory, u"C:\\Sysnative");
}

TEST_F(SchemaLocation, FailedStatusQueryIsRaised) {
  std::filesystem::create_directories(root_.path() / "System32");
  std::filesystem::create_symlink("apisetschema.dll",
                                  root_.path() / "System32" / "apisetschema.dll");
  CountingQueries queries(system(), windows());
  std::u16string directory;
  EXPECT_THROW(locateSchemaFile(queries, u"apisetschema.dll", directory),
               boost::filesystem::filesystem_error);
}

TEST(SchemaReading, ReadsEveryByteUnchanged) {
  TempDirectory root;
  const SchemaImage bytes = {'\r', '\n', 0, 0x1A, '\n', 0xFF, '\r', 0x1A, 0};
  writeFile(root.path() / "m.dll", bytes);
  SchemaImage image;
  ASSERT_TRUE(readSchemaImage(u16(root.path()) + u"\\m.dll", image));
  EXPECT_EQ(image, bytes);
}

TEST(SchemaReading, FailsOnAnEmptyOrMissingFile) {
  TempDirectory root;
  writeFile(root.path() / "empty.dll", {});
  SchemaImage image = {1};
  EXPECT_FALSE(readSchemaImage(u16(root.path() / "empty.dll"), image));
  EXPECT_TRUE(image.empty());
  EXPECT_FALSE(readSchemaImage(u16(root.path() / "missing.dll"), image));
}

TEST(SchemaReading, FileOf4GiBOrMoreFails) {
  TempDirectory root;
  const std::filesystem::path path = root.path() / "huge.dll";
  writeFile(path, {'M', 'Z'});
  // Sparse: no disk space is used, and the size alone must make the read fail.
  std::filesystem::resize_file(path, std::uintmax_t{1} << 32);
  SchemaImage image;
  EXPECT_FALSE(readSchemaImage(u16(path), image));
  EXPECT_TRUE(image.empty());
}

// The real open file, with a hook run before each of its calls, and reads cut to at most chunk
// bytes: a test does to the file what another process might do at that moment.
enum class FileCall { kStamp, kRead };
using FileHook = std::function<void(FileCall call, int index)>;  // index: calls of that kind so far

class HookedFile final : public OpenFile {
 public:
  HookedFile(std::unique_ptr<OpenFile> file, FileHook hook, std::size_t chunk)
      : file_(std::move(file)), hook_(std::move(hook)), chunk_(chunk) {}
  bool stamp(FileStamp& out, boost::system::error_code& error) override {
    hook_(FileCall::kStamp, stamps_++);
    return file_->stamp(out, error);
  }
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
    hook_(FileCall::kRead, reads_++);
    return file_->read(buffer, std::min(size, chunk_));
  }

 private:
  std::unique_ptr<OpenFile> file_;
  FileHook hook_;
  std::size_t chunk_;
  int stamps_ = 0;
  int reads_ = 0;
};

FileOpener hookedOpener(FileHook hook, std::size_t chunk = SIZE_MAX) {
  return [hook = std::move(hook), chunk](const boost::filesystem::path& path) {
    std::unique_ptr<OpenFile> file = openForReading(path);
    return file ? std::make_unique<HookedFile>(std::move(file), hook, chunk) : nullptr;
  };
}

// Two sound modules of different sizes, with different tables.
SchemaImage smallModule() {
  return fixture::buildImage({fixture::single(u"api-small", u"small.dll")}).bytes;
}
SchemaImage largeModule() { return fixture::buildImage(fixture::sampleApiSets()).bytes; }

std::string outcomeOf(const SchemaImage& image, bool read) {
  if (!read) return image.empty() ? "failed" : "failed, image left";
  if (image == smallModule()) return "small";
  if (image == largeModule()) return "large";
  return "other bytes";
}

// What happens to the module at one moment of its reading, and what the read must give.
struct ChangeCase {
  const char* name;
  FileCall call;
  int index;
  void (*change)(const std::filesystem::path& module, const std::filesystem::path& other);
  const char* outcome;
};

void renameOver(const std::filesystem::path& module, const std::filesystem::path& other) {
  std::filesystem::rename(other, module);
}
void truncateToHalf(const std::filesystem::path& module, const std::filesystem::path&) {
  std::filesystem::resize_file(module, std::filesystem::file_size(module) / 2);
}
void appendByte(const std::filesystem::path& module, const std::filesystem::path&) {
  std::ofstream(module, std::ios::binary | std::ios::app).put('\0');
}
// The same size, its last byte changed.
void rewriteInPlaceSameSize(const std::filesystem::path& module, const std::filesystem::path&) {
  std::fstream file(module, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(module)) - 1);
  file.put('\x7f');
}
// In place, as a copy tool does it: emptied, then the other module written.
void truncateAndWriteOther(const std::filesystem::path& module, const std::filesystem::path&) {
  writeFile(module, smallModule());
}

class ModuleChangedWhileRead : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ModuleChangedWhileRead, GivesOneOfTheModulesOrFails) {
  TempDirectory root;
  const std::filesystem::path module = root.path() / "apisetschema.dll";
  const std::filesystem::path other = root.path() / "other.dll";
  writeFile(module, largeModule());
  writeFile(other, smallModule());
  // Long before the test, so that any write to the module moves its time of last write.
  std::filesystem::last_write_time(module, std::filesystem::file_time_type{});
  const ChangeCase c = GetParam();
  // Cut into reads of 64 bytes, so a change before a later read falls in the middle of the bytes.
  const FileOpener open = hookedOpener(
      [&](FileCall call, int index) {
        if (call == c.call && index == c.index) c.change(module, other);
      },
      64);
  SchemaImage image = {1};
  const bool read = readSchemaImage(u16(module), image, open);
  EXPECT_EQ(outcomeOf(image, read), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleChangedWhileRead,
    ::testing::Values(
        // Renamed over: the open file is still the one read, whole.
        ChangeCase{"RenamedOverBeforeTheSizeQuery", FileCall::kStamp, 0, renameOver, "large"},
        ChangeCase{"RenamedOverWhileRead", FileCall::kRead, 1, renameOver, "large"},
        ChangeCase{"RenamedOverBeforeTheLastCheck", FileCall::kStamp, 1, renameOver, "large"},
        // Changed in place: never read as a module.
        ChangeCase{"ShrinksWhileRead", FileCall::kRead, 1, truncateToHalf, "failed"},
        ChangeCase{"GrowsWhileRead", FileCall::kRead, 1, appendByte, "failed"},
        ChangeCase{"GrowsAfterItsSizeWasRead", FileCall::kStamp, 1, appendByte, "failed"},
        ChangeCase{"RewrittenToTheSameSizeWhileRead", FileCall::kRead, 1, rewriteInPlaceSameSize,
                   "failed"},
        ChangeCase{"RewrittenWithTheOtherModuleWhileRead", FileCall::kRead, 1,
                   truncateAndWriteOther, "failed"},
        ChangeCase{"RewrittenBeforeTheFirstRead", FileCall::kRead, 0, truncateAndWriteOther,
                   "failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Some files give fewer bytes per read than asked without being at their end.
TEST(SchemaReading, FileReadInShortPiecesIsReadWhole) {
  TempDirectory root;
  const std::filesystem::path module = root.path() / "apisetschema.dll";
  writeFile(module, largeModule());
  SchemaImage image;
  ASSERT_TRUE(readSchemaImage(u16(module), image, hookedOpener([](FileCall, int) {}, 1)));
  EXPECT_EQ(outcomeOf(image, true), "large");
}

// Bytes held in memory under a stamp that need not agree with them, as a file system whose
// sizes lag behind the file's bytes (a cached one, say) shows them.
class BytesFile final : public OpenFile {
 public:
  BytesFile(SchemaImage bytes, std::uint64_t size) : bytes_(std::move(bytes)), size_(size) {}
  bool stamp(FileStamp& out, boost::system::error_code&) override {
    out.size = size_;
    return true;
  }
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  SchemaImage bytes_;
  std::uint64_t size_;
  std::size_t position_ = 0;
};

TEST(SchemaReading, SizeThatDisagreesWithTheBytesFails) {
  const SchemaImage bytes = largeModule();
  for (const std::uint64_t size : {bytes.size() - 1, bytes.size() + 1}) {
    SCOPED_TRACE(size);
    SchemaImage image = {1};
    const bool read = readSchemaImage(u"apisetschema.dll", image, [&](const auto&) {
      return std::make_unique<BytesFile>(bytes, size);
    });
    EXPECT_EQ(outcomeOf(image, read), "failed");
  }
  SchemaImage image;
  EXPECT_TRUE(readSchemaImage(u"apisetschema.dll", image, [&](const auto&) {
    return std::make_unique<BytesFile>(bytes, bytes.size());
  }));
  EXPECT_EQ(image, bytes);
}

// Files that are not regular files, each made at a path. A maker may return a descriptor that the
// test keeps open; a failure to make the file throws, which fails the test.
void check(bool made, const char* what) {
  if (!made) throw std::system_error(errno, std::generic_category(), what);
}
int makeFifo(const std::filesystem::path& path) {
  check(::mkfifo(path.c_str(), 0644) == 0, "mkfifo");
  return -1;
}
int makeFifoWithWriterAndBytes(const std::filesystem::path& path) {
  makeFifo(path);
  const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
  check(writer >= 0 && ::write(writer, "MZ", 2) == 2, "FIFO writer");
  return writer;
}
int makeSocket(const std::filesystem::path& path) {
  check(::mknod(path.c_str(), S_IFSOCK | 0644, 0) == 0, "mknod");
  return -1;
}
int linkToCharacterDevice(const std::filesystem::path& path) {
  std::filesystem::create_symlink("/dev/zero", path);
  return -1;
}

// What reading such a file gives: false, or the size query's error, as for every open file that
// is not a regular file. None may make the read wait, whether or not anything writes to it.
enum class SpecialOutcome { kFails, kRaisesTheSizeQuery };

struct SpecialFileCase {
  const char* name;
  int (*make)(const std::filesystem::path&);
  SpecialOutcome outcome;
};

using test::operator<<;

class SpecialFileReading : public ::testing::TestWithParam<SpecialFileCase> {
 protected:
  void TearDown() override {
    if (held_ >= 0) ::close(held_);
  }
  TempDirectory root_;
  int held_ = -1;
};

TEST_P(SpecialFileReading, EndsAtOnce) {
  const std::filesystem::path path = root_.path() / "apisetschema.dll";
  held_ = GetParam().make(path);
  auto reading = std::async(std::launch::async, [&] {
    SchemaImage image = {1};
    try {
      const bool read = readSchemaImage(u16(path), image);
      return std::string(read ? "read" : image.empty() ? "failed" : "failed, image left");
    } catch (const boost::filesystem::filesystem_error& error) {
      return std::string(error.what());
    }
  });
  if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // A writer lets an open that waits for one return, so that the test can end.
    const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    reading.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "the read waited on the file";
  }
  const std::string outcome = reading.get();
  if (GetParam().outcome == SpecialOutcome::kFails) {
    EXPECT_EQ(outcome, "failed");
  } else {
    // Byte for byte the line that boost::filesystem::file_size gives for such a path.
    EXPECT_EQ(outcome,
              "boost::filesystem::file_size: Operation not permitted: \"" + path.string() + "\"");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialFileReading,
    ::testing::Values(SpecialFileCase{"FifoWithoutWriter", makeFifo,
                                      SpecialOutcome::kRaisesTheSizeQuery},
                      SpecialFileCase{"FifoWithWriterAndBytes", makeFifoWithWriterAndBytes,
                                      SpecialOutcome::kRaisesTheSizeQuery},
                      SpecialFileCase{"Socket", makeSocket, SpecialOutcome::kFails},
                      SpecialFileCase{"CharacterDevice", linkToCharacterDevice,
                                      SpecialOutcome::kRaisesTheSizeQuery}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
