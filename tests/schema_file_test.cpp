#include "schema_file.h"

#include <gtest/gtest.h>
#include <boost/filesystem/exception.hpp>

#include "test_support.h"

namespace apiset {
namespace {

using testing::CountingQueries;
using testing::TempDirectory;
using testing::u16;
using testing::writeFile;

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

}  // namespace
}  // namespace apiset
