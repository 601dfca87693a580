// The command line, the messages, the output folder and the exit status.

#include <filesystem>

#include "e2e.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;

const std::string kOpenErrorShiftJis =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\n";
const std::string kOpenErrorUtf8 = u8"ファイルをオープンできません\n";

class CommandLineTest : public EndToEndTest {
 protected:
  // Three empty disks: the run lists nothing, so the output is the banner alone.
  std::string WriteEmptyDisks() {
    ImageBuilder disk;
    disk.StandardTracks(2).Catalogue(0, 0, {});
    return WriteImage(fixture::Concat({disk.Build(), disk.Build(), disk.Build()}));
  }
};

TEST_F(CommandLineTest, NoArgumentShowsUsageWithTheProgramName) {
  std::vector<std::string> argv = ToolCommand();
  RunOptions options;
  options.workingDirectory = work_.path();
  ToolResult result = RunProgram(argv, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  // Under Wine the program sees its own path in the Windows form.
  ExpectMessage(result.err, "Usage: ", TargetIsWindows() ? "" : argv.back(), " [d88file] [-d]\n");
  EXPECT_TRUE(ListDirectory(work_.path()).empty());
}

TEST_F(CommandLineTest, UnopenableFileIsReportedInTheConsoleEncoding) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string message;
  } cases[] = {
      {{"missing.d88"}, {"LC_ALL=C"}, kOpenErrorShiftJis},
      {{"missing.d88"}, {"LC_ALL=C.UTF-8"}, kOpenErrorUtf8},
      {{"missing.d88"}, {"LANG=C.UTF-8"}, kOpenErrorUtf8},
      {{"missing.d88"}, {"LC_ALL=C", "LANG=C.UTF-8"}, kOpenErrorShiftJis},
      {{"-d"}, {}, kOpenErrorShiftJis},  // the first argument is always the path
      {{"-d", "-d"}, {}, kOpenErrorShiftJis},
      {{"."}, {}, kOpenErrorShiftJis},  // a directory is no image file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.environment.empty() ? "" : " " + c.environment[0]));
    // On Windows the console's code page decides, not the POSIX locale variables.
    if (TargetIsWindows() && c.message == kOpenErrorUtf8) continue;
    std::vector<std::string> environment = c.environment;
    if (environment.size() == 1 && environment[0].rfind("LANG=", 0) == 0) {
      environment.push_back("LC_ALL=");
    }
    ToolResult result = Run(c.arguments, environment);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    EXPECT_TRUE(ListDirectory(work_.path()).empty());
  }
}

TEST_F(CommandLineTest, OnlyAnExactDashDWritesIntoTheCurrentDirectory) {
  std::string image = WriteEmptyDisks();
  struct Case {
    std::vector<std::string> extra;
    bool intoCurrent;
  } cases[] = {
      {{}, false},      {{"-d"}, true},      {{"-D"}, false},
      {{"d"}, false},   {{"-d "}, false},    {{"--d"}, false},
      {{"-dd"}, false}, {{"-d", "x"}, true}, {{"x", "-d"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "(none)" : c.extra[0]);
    std::filesystem::remove_all(PathOf("FILES"));
    std::vector<std::string> arguments = {image};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    if (c.intoCurrent) {
      EXPECT_EQ(result.out, "\n[disk.d88]\n");
      EXPECT_FALSE(std::filesystem::exists(PathOf("FILES")));
    } else {
      EXPECT_EQ(result.out, "\n[disk.d88] -> FILES\n");
      EXPECT_TRUE(std::filesystem::is_directory(PathOf("FILES")));
    }
  }
}

TEST_F(CommandLineTest, BannerNamesThePathAsGiven) {
  std::filesystem::create_directory(PathOf("sub"));
  WriteEmptyDisks();
  std::filesystem::rename(PathOf("disk.d88"), PathOf("sub/my disk.d88"));
  ToolResult result = Run({"./sub/my disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "\n[./sub/my disk.d88] -> FILES\n");
}

TEST_F(CommandLineTest, FileWithoutImagesStillCreatesTheFolder) {
  for (size_t size : {0, 687}) {
    SCOPED_TRACE(size);
    std::filesystem::remove_all(PathOf("FILES"));
    WriteImage(Bytes(size, 0x55), "short.d88");
    ToolResult result = Run({"short.d88"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "\n[short.d88] -> FILES\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ListDirectory(PathOf("FILES")).empty());
  }
}

TEST_F(CommandLineTest, ExistingFolderIsUsedAgain) {
  std::string image = WriteEmptyDisks();
  std::filesystem::create_directory(PathOf("FILES"));
  fixture::WriteBytes(PathOf("FILES/keep"), {1, 2, 3});
  for (int run = 0; run < 2; ++run) {
    ToolResult result = Run({image});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(ListDirectory(PathOf("FILES")), std::vector<std::string>{"keep"});
}

TEST_F(CommandLineTest, FolderThatCannotBeEnteredIsReported) {
  std::string image = WriteEmptyDisks();
  fixture::WriteBytes(PathOf("FILES"), {1, 2, 3});
  ToolResult result = Run({image});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "\n[disk.d88] -> FILES\n");
  ExpectMessage(result.err, "d88extract: cannot use directory FILES (", "Not a directory",
                "); writing into the current directory\n");
  EXPECT_EQ(fixture::ReadBytes(PathOf("FILES")), (Bytes{1, 2, 3}));
}

TEST_F(CommandLineTest, FailedWriteToStandardOutputFailsTheRun) {
  std::string image = WriteEmptyDisks();
  RunOptions options;
  options.workingDirectory = work_.path();
  options.standardOutput = "/dev/full";
  std::vector<std::string> argv = ToolCommand();
  argv.push_back(image);
  ToolResult result = RunProgram(argv, options);
  EXPECT_EQ(result.exitStatus, 1);
  ExpectMessage(result.err, "d88extract: cannot write to standard output",
                ": No space left on device", "\n");
}

}  // namespace
}  // namespace d88::test
