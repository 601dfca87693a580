#include "extract/file_output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "fixture/d88_builder.h"

namespace d88 {
namespace {

using fixture::Bytes;

// A file system that folds case, on any machine: every name is created and looked up in
// capitals, so that a000 is the file A000.
class FoldingWriter : public DiskFileWriter {
 protected:
  const char* NameOnDisk(const char* name, char (&buffer)[kOutputNameBuffer]) override {
    size_t i = 0;
    for (; name[i] != '\0' && i + 1 < sizeof buffer; ++i) {
      buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
    buffer[i] = '\0';
    return buffer;
  }
};

// A file system that folds every letter onto A, as one may fold letters beyond ASCII.
class OneLetterWriter : public DiskFileWriter {
 protected:
  const char* NameOnDisk(const char* name, char (&buffer)[kOutputNameBuffer]) override {
    std::snprintf(buffer, sizeof buffer, "A%s", name[0] != '\0' ? name + 1 : "");
    return buffer;
  }
};

// Each test works in a fresh directory of its own, made the working directory.
class FileOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("file_output_test_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  std::map<std::string, Bytes> Files() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      files[entry.path().filename().string()] = fixture::ReadBytes(entry.path().string());
    }
    return files;
  }

  static bool Write(FileWriter& writer, const char* name, const Bytes& bytes, int* error) {
    return writer.WriteFile(name, bytes.data(), bytes.size(), error);
  }

  std::filesystem::path directory_, previous_;
};

// Every name the run writes is recorded, whether it was new or replaced a file of an earlier
// run, so that a name the file system takes for it is refused; the same name again is a
// later disk's file and replaces it.
TEST_F(FileOutputTest, NameFoldedOntoAFileOfThisRunIsRefused) {
  fixture::WriteBytes("A001", {9, 9});  // an earlier run's file
  FoldingWriter writer;
  int error = 0;
  ASSERT_TRUE(Write(writer, "A000", {1}, &error));
  ASSERT_TRUE(Write(writer, "A001", {2}, &error));
  ASSERT_TRUE(Write(writer, "a002", {3}, &error));  // folded onto a file no one wrote yet
  ASSERT_TRUE(Write(writer, "A256", {4}, &error));  // the last entry's number
  struct Case {
    const char* name;
    bool written;
  } cases[] = {{"a000", false}, {"a001", false}, {"a256", false}, {"A002", false}, {"A000", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error = 0;
    EXPECT_EQ(Write(writer, c.name, {7, 7, 7}, &error), c.written);
    if (!c.written) {
      EXPECT_EQ(error, kErrorWrittenUnderOtherName);
    }
  }
  EXPECT_STREQ(writer.Describe(kErrorWrittenUnderOtherName),
               "a002 of an earlier disk is the same file here");
  EXPECT_EQ(Files(), (std::map<std::string, Bytes>{
                         {"A000", {7, 7, 7}}, {"A001", {2}}, {"A002", {3}}, {"A256", {4}}}));
}

// The names of every letter, the first byte to the last, are looked at.
TEST_F(FileOutputTest, EveryLetterWrittenIsLookedFor) {
  OneLetterWriter writer;
  const char* firstNames[] = {
      "\x01"
      "000",
      "\xff"
      "001"};
  const char* laterNames[] = {"B000", "B001"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    int error = 0;
    ASSERT_TRUE(Write(writer, firstNames[i], {1}, &error));
    EXPECT_FALSE(Write(writer, laterNames[i], {2}, &error));
    EXPECT_EQ(error, kErrorWrittenUnderOtherName);
    EXPECT_EQ(std::string(writer.Describe(error)),
              std::string(firstNames[i]) + " of an earlier disk is the same file here");
  }
  EXPECT_EQ(Files(), (std::map<std::string, Bytes>{{"A000", {1}}, {"A001", {1}}}));
}

// Names of another form than a letter and three digits up to 256 are written, but not
// recorded: only the extractor's own names are looked for under other letters.
TEST_F(FileOutputTest, NamesOfAnotherFormAreNotRecorded) {
  FoldingWriter writer;
  int error = 0;
  for (const char* name : {"A257", "a257", "A999", "a999", "x", "X"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Write(writer, name, {1}, &error));
  }
  EXPECT_EQ(Files(), (std::map<std::string, Bytes>{{"A257", {1}}, {"A999", {1}}, {"X", {1}}}));
}

// The temporary file that replaces a name is created exclusively; a name another process
// holds is passed over for the next one.
TEST_F(FileOutputTest, TemporaryNameInUseIsPassedOver) {
  fixture::WriteBytes("A000", {1});
  const std::string taken = ".d88extract-" + std::to_string(ProcessId()) + "-0.tmp";
  fixture::WriteBytes(taken, {2});
  DiskFileWriter writer;
  int error = 0;
  ASSERT_TRUE(Write(writer, "A000", {3}, &error));
  EXPECT_EQ(Files(), (std::map<std::string, Bytes>{{"A000", {3}}, {taken, {2}}}));
}

// A file tries a hundred temporary names, and their numbers count on from file to file: where
// the first hundred are all taken, the file that tried them fails and keeps its old bytes, the
// next one takes number 100, and the one after that finds the next 99 taken and takes 200.
TEST_F(FileOutputTest, TemporaryNamesAreTriedAHundredAndCountOnFromFileToFile) {
  std::map<std::string, Bytes> expected;
  for (int n = 0; n < 200; ++n) {
    if (n == 100) continue;
    const std::string taken =
        ".d88extract-" + std::to_string(ProcessId()) + "-" + std::to_string(n) + ".tmp";
    fixture::WriteBytes(taken, {});
    expected[taken] = {};
  }
  DiskFileWriter writer;
  struct Case {
    const char* name;
    bool written;
  } cases[] = {{"A000", false}, {"A001", true}, {"A002", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::WriteBytes(c.name, {1});
    int error = 0;
    EXPECT_EQ(Write(writer, c.name, {2}, &error), c.written);
    if (!c.written) {
      EXPECT_EQ(error, EEXIST);
    }
    expected[c.name] = c.written ? Bytes{2} : Bytes{1};
  }
  EXPECT_EQ(Files(), expected);
}

// A write that fails part way (here: past the size limit a process may write, as a full disk
// would stop it) leaves the old file whole and nothing else.
TEST_F(FileOutputTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  fixture::WriteBytes("A000", {1, 2, 3});
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit small = previous;
  small.rlim_cur = 4096;
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  DiskFileWriter writer;
  const Bytes large(3 * 4096, 0x5a);
  int replaceError = 0, createError = 0;
  const bool replaced = Write(writer, "A000", large, &replaceError);
  const bool created = Write(writer, "A001", large, &createError);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(replaceError, EFBIG);
  EXPECT_FALSE(created);
  EXPECT_EQ(createError, EFBIG);
  EXPECT_EQ(Files(), (std::map<std::string, Bytes>{{"A000", {1, 2, 3}}}));
}

}  // namespace
}  // namespace d88
